/*
 * Fills an entry from its flash record so that the partition stays unmoved and unwritten.
 */
#include "updater/flash_internal.h"

extern "C" int UPDTKeepPartitionInfo(UPDT_PATCH_ENTRY *pEntry, const FIS_IMAGE_DESC *pRecord) {
    pEntry->start = pRecord->flash_base;
    pEntry->size = pRecord->size;
    pEntry->datalen = pRecord->data_length;
    pEntry->delta = 0;
    pEntry->fneedupdate = 0;
    // A partition of 10 blocks whose data takes 7 gets 3.
    pEntry->balance = static_cast<int>(pRecord->size / gEraseBlockSize) -
                      velm::updater::flash::blocks_of(pRecord->data_length, gEraseBlockSize);
    return 0;
}
