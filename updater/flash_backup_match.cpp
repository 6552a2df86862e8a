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

// True when the device holds the file's `size` bytes (the file is that long).
bool device_holds(const std::string &file, const char *device, uint32_t size) {
    const QuietProgress quiet;
    return UPDTVerifyFile(file.c_str(), device, size, 8192) == 0;
}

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
// its place in the flash's directory (when that names it) and, but for the
// directory itself, its bytes. False with the reason logged.
bool fixed_partition_matches(const FIS_IMAGE_DESC &kept, const std::vector<FIS_IMAGE_DESC> &flash, const char *func) {
    const std::string name = record_name(kept);
    const char *device = SzUPDTGetDeviceByName(name.c_str());
    mtd_info_user info{};
    if (!device || VELMMTDGetDeviceInfo(device, &info, sizeof info) < 0) {
        syslog(LOG_ERR, "%s(%d): the fixed partition [%s] of this flash cannot be read to compare with the backup",
               func, __LINE__, name.c_str());
        return false;
    }
    if (info.size != kept.size) {
        syslog(LOG_ERR, "%s(%d): the backup has the fixed partition [%s] 0x%08lX bytes long, this flash 0x%08lX", func,
               __LINE__, name.c_str(), ul(kept.size), ul(info.size));
        return false;
    }
    const int at = flash.empty() ? -1 : GetIdxByName(name.c_str(), flash.data(), static_cast<int>(flash.size()));
    if (at >= 0) {
        const FIS_IMAGE_DESC &own = flash[static_cast<size_t>(at)];
        if (own.flash_base != kept.flash_base || own.size != kept.size) {
            syslog(LOG_ERR,
                   "%s(%d): the backup places the fixed partition [%s] at 0x%08lX+0x%08lX, this flash at "
                   "0x%08lX+0x%08lX",
                   func, __LINE__, name.c_str(), ul(kept.flash_base), ul(kept.size), ul(own.flash_base), ul(own.size));
            return false;
        }
    }
    // The directory's entries are rewritten by every update; the other
    // fixed partitions never are.
    if (::strcasecmp(name.c_str(), "FIS Directory") != 0 &&
        !device_holds(backup_file(name.c_str()), device, kept.size)) {
        syslog(LOG_ERR, "%s(%d): the backup's copy of the fixed partition [%s] differs from this flash's", func,
               __LINE__, name.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool backup_fits_flash(const std::vector<FIS_IMAGE_DESC> &kept, const char *func) {
    // Every fixed partition the tables know is in the backup.
    for (int i = 0; i < gPatchCount; ++i) {
        const char *name = gPatchTable[i].name;
        if (UPDTIsFixedPartition(name) && GetIdxByName(name, kept.data(), static_cast<int>(kept.size())) < 0) {
            syslog(LOG_ERR, "%s(%d): the backup has no fixed partition [%s]", func, __LINE__, name);
            return false;
        }
    }
    const std::vector<FIS_IMAGE_DESC> flash = read_directory(gszDevMtdPartition);
    uint64_t low = 0, high = 0;
    const bool span_known = flash_span(flash, low, high);
    for (const FIS_IMAGE_DESC &record : kept) {
        const std::string name = record_name(record);
        if (!SzUPDTGetDeviceByName(name.c_str())) {
            syslog(LOG_ERR, "%s(%d): the backup has the partition [%s], which this flash has not", func, __LINE__,
                   name.c_str());
            return false;
        }
        const uint64_t end = uint64_t{record.flash_base} + record.size;
        if (span_known && record.size != 0 && (record.flash_base < low || end > high)) {
            syslog(LOG_ERR, "%s(%d): the backup places [%s] at 0x%08lX+0x%08lX, outside this flash 0x%08lX-0x%08lX",
                   func, __LINE__, name.c_str(), ul(record.flash_base), ul(record.size), ul(low), ul(high));
            return false;
        }
        if (UPDTIsFixedPartition(name.c_str()) && !fixed_partition_matches(record, flash, func)) return false;
    }
    return true;
}

}  // namespace velm::updater::flash
