/*
 * Brings the partitions back from their backup files, first restoring the recorded layout if the
 * patch changed it. gPatchTable must still hold the plan of that patch, because comparing it with
 * the records is what shows whether a format is needed.
 */
#include <syslog.h>

#include "updater/flash_internal.h"
#include "velm/updater/status.h"

extern "C" int UPDTMSysRollBack(const FIS_IMAGE_DESC *pRecords, int count) {
    using namespace velm::updater::flash;
    if (!msys_arguments_ok(__func__, pRecords, count)) return -1;
    // The patch re-partitioned when its plan left the recorded layout.
    bool repartitioned = false;
    for (int i = 0; i < UPDT_MSYS_PARTITION_COUNT; ++i)
        repartitioned |= gPatchTable[i].start != pRecords[i].flash_base || gPatchTable[i].size != pRecords[i].size;
    if (repartitioned) {
        uint32_t blocks[UPDT_MSYS_PARTITION_COUNT];
        for (int i = 0; i < UPDT_MSYS_PARTITION_COUNT; ++i)
            blocks[i] = static_cast<uint32_t>(blocks_of(pRecords[i].size, UPDT_MSYS_ERASE_BLOCK));
        // If the recorded layout cannot be restored, no backup is written.
        if (UPDTMSysFormat(blocks, UPDT_MSYS_PARTITION_COUNT) < 0) return -1;
    }
    // Every partition that can be restored is, even after one that cannot.
    int result = 0;
    for (int i = 0; i < UPDT_MSYS_PARTITION_COUNT; ++i) {
        std::string name = record_name(pRecords[i]);
        if (msys_write(__func__, backup_file(name.c_str()), i) < 0) {
            syslog(LOG_ERR, "%s(%d): fail to recover [%s]", __func__, __LINE__, name.c_str());
            result = -1;
            continue;
        }
        // A failed partition reports no progress: if only partition 1 fails, the values go from 65
        // straight to 75.
        UPDTSetProgress('P', 65 + 5 * i);
    }
    return result;
}
