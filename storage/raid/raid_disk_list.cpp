// Member records and member lists.
#include <cerrno>
#include <cstdlib>

#include "common/chain.h"
#include "common/diag.h"
#include "storage/raid/internal.h"

VELM_SOURCE_NAME("raid_disk_list");

extern "C" RAID_DISK *VELMRaidDiskListAlloc(void) {
    auto *disk = static_cast<RAID_DISK *>(calloc(1, sizeof(RAID_DISK)));
    if (disk == nullptr) VELM_LOG(LOG_ERR, "Failed to alloc disk list, errno = %m");
    return disk;
}

extern "C" int VELMRaidDiskListPush(RAID_DISK **ppList, RAID_DISK *pDisk) {
    if (ppList == nullptr || pDisk == nullptr) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    pDisk->pNext = *ppList;
    *ppList = pDisk;
    return 0;
}

extern "C" void VELMRaidDiskListFree(RAID_DISK *pList) {
    velm::free_chain(pList);
}

extern "C" int VELMRaidDiskCount(const RAID_DISK *pList, int stateMask) {
    if (pList == nullptr) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }
    int count = 0;
    for (; pList != nullptr; pList = pList->pNext) {
        if (pList->state & stateMask) ++count;
    }
    return count;
}
