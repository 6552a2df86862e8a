/*
 * Puts partitions back to the layout and contents they had in the caller's records, copying from
 * the backup folder. The roll back walks gPatchTable for entries marked fneedupdate, and restore()
 * takes each one through resize, unlock, erase, dd and finally its FIS entry. The table only says
 * which partitions to handle: place, size and data length come from the records, since planning
 * may have changed those in the table.
 */
#include <syslog.h>

#include <cstring>

#include "common/diag.h"
#include "updater/flash_internal.h"
#include "updater/internal.h"

VELM_SOURCE_NAME("updater_lib");

namespace {

// Restores one partition from its backup: place and size, contents, FIS entry.
bool restore(int index, const FIS_IMAGE_DESC *records, int count) {
    // Named after the exported function, so that log lines from this helper read as part of the
    // roll back.
    static const char func[] = "UPDTRollBack";
    const UPDT_PATCH_ENTRY &entry = gPatchTable[index];
    int idx = GetIdxByName(entry.name, records, count);
    if (idx < 0) {
        syslog(LOG_ERR, "%s(%d): get idx of partition %d [%s] fail", func, __LINE__, index, entry.name);
        return false;
    }
    const FIS_IMAGE_DESC &record = records[idx];
    const char *device = SzUPDTGetDeviceByName(entry.name);
    if (!device) {
        syslog(LOG_ERR, "%s(%d): fail to get device path", func, __LINE__);
        return false;
    }
    // Place and size go back first, so that the erase and the dd after it work on the old extent.
    if (VELMMTDModifyPartitionSize(device, record.flash_base, record.size) < 0) {
        syslog(LOG_ERR, "%s: VELMMTDModifyPartitionSize() fail", func);
        return false;
    }
    if (VELMMTDUnlock(device) < 0) {
        syslog(LOG_ERR, "%s: unlock [%s] fail", func, device);
        return false;
    }
    syslog(LOG_ERR, "%s:%d(%s) VELMMTDErasePartition(%s)...", kVelmSourceName, __LINE__, func, device);
    if (VELMMTDErasePartition(device) < 0) {
        syslog(LOG_ERR, "%s: VELMMTDErasePartition() fail", func);
        return false;
    }
    // GetIdxByName ignores case, so entry and record may spell the name differently; the backup
    // path and the FIS entry both take the record's spelling.
    std::string name = velm::updater::flash::record_name(record);
    std::string backup = velm::updater::flash::backup_file(name.c_str());
    syslog(LOG_ERR, "%s(%d): command=[/bin/dd if=\"%s\" of=\"%s\" bs=131072]", func, __LINE__, backup.c_str(), device);
    std::string in = "if=" + backup, out = std::string("of=") + device;
    if (velm::updater::flash::run_logged(func, {"/bin/dd", in.c_str(), out.c_str(), "bs=131072"}) < 0) {
        syslog(LOG_ERR, "%s: dd [%s] fail", func, device);
        return false;
    }
    // Reached only once dd has succeeded, so a failed copy leaves the FIS entry as it was. Zeroing
    // it and copying one byte less than the field keeps the name terminated.
    VELM_MTD_FIS_ENTRY fis{};
    std::strncpy(fis.name, name.c_str(), sizeof fis.name - 1);
    fis.start = record.flash_base;
    fis.size = record.size;
    fis.datalen = record.data_length;
    if (VELMMTDModifyFISEntry(gszDevMtdPartition, &fis) < 0) {
        syslog(LOG_ERR, "%s: VELMMTDModifyFISEntry() fail", func);
        return false;
    }
    return true;
}

}  // namespace

extern "C" int UPDTRollBack(const FIS_IMAGE_DESC *pRecords, int count) {
    if (!pRecords || count < 1) {
        syslog(LOG_ERR, "%s(%d): parameter error ", __func__, __LINE__);
        return -1;
    }
    // Every partition that can be restored is, even after one that cannot:
    // stopping would leave the rest half-written.
    int result = 0;
    for (int i = 0; i < gPatchCount; ++i) {
        // Re-planning refuses to move or resize an entry without fneedupdate, so a skipped
        // partition has no old place to return to.
        if (!gPatchTable[i].fneedupdate) {
            syslog(LOG_ERR, "%s: skip recoverying [%s]", __func__, gPatchTable[i].name);
            continue;
        }
        if (!restore(i, pRecords, count)) result = -1;
    }
    return result;
}
