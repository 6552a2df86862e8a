/*
 * Plans a patch before anything is written: each entry of gPatchTable is planned against the
 * record of the same index, and the block counts are added up.
 */
#include <syslog.h>

#include "updater/flash_internal.h"

extern "C" int UPDTMSysInitPatchInfo(FIS_IMAGE_DESC *pRecords, int count) {
    using namespace velm::updater::flash;
    if (!msys_arguments_ok(__func__, pRecords, count)) return -1;
    gEraseBlockSize = UPDT_MSYS_ERASE_BLOCK;
    syslog(LOG_ERR, "Available flash units = %d blocks, eraseblock = %d bytes", UPDT_MSYS_FLASH_UNITS,
           UPDT_MSYS_ERASE_BLOCK);
    long total = 0;
    for (int i = 0; i < UPDT_MSYS_PARTITION_COUNT; ++i) {
        int blocks = plan_entry(__func__, gPatchTable[i], pRecords[i]);
        if (blocks < 0) return -1;
        total += blocks;
    }
    // A plan that fills the flash exactly passes; one block more is refused.
    if (total > UPDT_MSYS_FLASH_UNITS) {
        syslog(LOG_ERR, "%s(%d): the binary size exceeds flash size limit(total = %d blocks)", __func__, __LINE__,
               static_cast<int>(total));
        return -1;
    }
    return 0;
}
