/*
 * Allocates a zeroed RAID_INFO and frees one together with the member list it owns.
 */
#include <cerrno>
#include <cstdlib>

#include "common/diag.h"
#include "storage/raid/internal.h"

VELM_SOURCE_NAME("raid_info_alloc");

extern "C" RAID_INFO *VELMRaidInfoAlloc(void) {
    auto *info = static_cast<RAID_INFO *>(calloc(1, sizeof(RAID_INFO)));
    if (info == nullptr) VELM_LOG(LOG_ERR, "Failed to alloc node name, errno=%m");
    return info;
}

extern "C" void VELMRaidInfoFree(RAID_INFO *pInfo) {
    if (pInfo == nullptr) return;
    // The members go first, because their head pointer is inside the record.
    VELMRaidDiskListFree(pInfo->pDisks);
    free(pInfo);
}
