// Whether a complete "@backup" can be this flash's earlier state. A folder
// carried over on disks from another appliance, or left by another layout,
// can be complete and still describe another flash: used, it would move the
// fixed partitions, overwrite the unit's vendor data or write a layout past
// the chip's end. Everything here only reads.
#include <strings.h>
#include <syslog.h>
#include <mtd/mtd-user.h>

#include <algorithm>

#include "updater/flash_internal.h"

namespace velm::updater::flash {

namespace {

unsigned long ul(uint64_t value) { return static_cast<unsigned long>(value); }

// The flash span its own FIS directory describes, from the lowest base to
// the highest end, when that directory can be read and names the FIS
// Directory (its last, fixed entry: the entries before it are whole).
bool flash_span(const std::vector<FIS_IMAGE_DESC> &flash, uint64_t &low, uint64_t &high) {
    if (GetIdxByName("FIS Directory", flash.data(), static_cast<int>(flash.size())) < 0) return false;
    low = UINT64_MAX;
    high = 0;
    for (const FIS_IMAGE_DESC &r : flash) {
        if (r.size == 0) continue;
        low = std::min<uint64_t>(low, r.flash_base);
        high = std::max<uint64_t>(high, uint64_t{r.flash_base} + r.size);
    }
    return low < high;
}

// One fixed partition of the backup against this flash: the device's size,
// its place in the flash's directory (when that names it) and, unless a run
// could write it, its bytes. Differs or Unreadable with the reason logged.
Compare fixed_partition_matches(const FIS_IMAGE_DESC &kept, const OldFlash &backup,
                                const std::vector<FIS_IMAGE_DESC> &flash, const std::vector<std::string> &written,
                                const char *func) {
    const std::string name = record_name(kept);
    const char *device = SzUPDTGetDeviceByName(name.c_str());
    mtd_info_user info{};
    if (!device || VELMMTDGetDeviceInfo(device, &info, sizeof info) < 0) {
        syslog(LOG_ERR, "%s(%d): the fixed partition [%s] of this flash cannot be read to compare with the backup",
               func, __LINE__, name.c_str());
        return Compare::Unreadable;
    }
    if (info.size != kept.size) {
        syslog(LOG_ERR, "%s(%d): the backup has the fixed partition [%s] 0x%08lX bytes long, this flash 0x%08lX", func,
               __LINE__, name.c_str(), ul(kept.size), ul(info.size));
        return Compare::Differs;
    }
    const int at = flash.empty() ? -1 : GetIdxByName(name.c_str(), flash.data(), static_cast<int>(flash.size()));
    if (at >= 0) {
        const FIS_IMAGE_DESC &own = flash[static_cast<size_t>(at)];
        if (own.flash_base != kept.flash_base || own.size != kept.size) {
            syslog(LOG_ERR,
                   "%s(%d): the backup places the fixed partition [%s] at 0x%08lX+0x%08lX, this flash at "
                   "0x%08lX+0x%08lX",
                   func, __LINE__, name.c_str(), ul(kept.flash_base), ul(kept.size), ul(own.flash_base), ul(own.size));
            return Compare::Differs;
        }
    }
    // The directory's entries are rewritten by every update, and a partition
    // a package image or the boot-loader script may write says nothing of
    // whose backup this is.
    if (::strcasecmp(name.c_str(), "FIS Directory") == 0 ||
        std::any_of(written.begin(), written.end(),
                    [&](const std::string &w) { return ::strcasecmp(w.c_str(), name.c_str()) == 0; }))
        return Compare::Same;
    const auto copy = backup.bytes.find(name);
    const Compare bytes = copy == backup.bytes.end() ? Compare::Unreadable : device_compare(device, copy->second);
    if (bytes == Compare::Differs)
        syslog(LOG_ERR, "%s(%d): the backup's copy of the fixed partition [%s] differs from this flash's", func,
               __LINE__, name.c_str());
    else if (bytes == Compare::Unreadable)
        syslog(LOG_ERR, "%s(%d): the fixed partition [%s] of this flash cannot be read to compare with the backup",
               func, __LINE__, name.c_str());
    return bytes;
}

}  // namespace

Compare backup_fits_flash(const OldFlash &backup, const std::vector<std::string> &written, const char *func) {
    const std::vector<FIS_IMAGE_DESC> &kept = backup.records;
    // Every fixed partition the tables know is in the backup.
    for (int i = 0; i < gPatchCount; ++i) {
        const char *name = gPatchTable[i].name;
        if (UPDTIsFixedPartition(name) && GetIdxByName(name, kept.data(), static_cast<int>(kept.size())) < 0) {
            syslog(LOG_ERR, "%s(%d): the backup has no fixed partition [%s]", func, __LINE__, name);
            return Compare::Differs;
        }
    }
    const std::vector<FIS_IMAGE_DESC> flash = read_directory(gszDevMtdPartition);
    uint64_t low = 0, high = 0;
    const bool span_known = flash_span(flash, low, high);
    // A difference anywhere decides; a read that failed only leaves it open.
    Compare verdict = Compare::Same;
    for (const FIS_IMAGE_DESC &record : kept) {
        const std::string name = record_name(record);
        if (!SzUPDTGetDeviceByName(name.c_str())) {
            syslog(LOG_ERR, "%s(%d): the backup has the partition [%s], which this flash has not", func, __LINE__,
                   name.c_str());
            return Compare::Differs;
        }
        const uint64_t end = uint64_t{record.flash_base} + record.size;
        if (span_known && record.size != 0 && (record.flash_base < low || end > high)) {
            syslog(LOG_ERR, "%s(%d): the backup places [%s] at 0x%08lX+0x%08lX, outside this flash 0x%08lX-0x%08lX",
                   func, __LINE__, name.c_str(), ul(record.flash_base), ul(record.size), ul(low), ul(high));
            return Compare::Differs;
        }
        if (!UPDTIsFixedPartition(name.c_str())) continue;
        const Compare fixed = fixed_partition_matches(record, backup, flash, written, func);
        if (fixed == Compare::Differs) return fixed;
        if (fixed == Compare::Unreadable) verdict = fixed;
    }
    return verdict;
}

}  // namespace velm::updater::flash
