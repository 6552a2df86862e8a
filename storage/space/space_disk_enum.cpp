/*
 * Collects the whole disks under a space into a list the caller has allocated. A space directly on
 * a disk yields that disk; otherwise the members of its arrays are reduced to their disks.
 */
#include <cstdio>

#include "common/diag.h"
#include "storage/space/internal.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("space_disk_enum");

// The whole disks of a space, sorted byte-wise; their number.
extern "C" int VELMSpaceDiskEnum(const SPACE_INFO *pSpace, VLIBCSzList **ppList) {
    if (pSpace == nullptr || ppList == nullptr || *ppList == nullptr) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    (*ppList)->sortMode = VLIBC_SZLIST_SORT;
    char disk[32];
    if (pSpace->deviceKind == SPACE_DEVICE_DISK) {
        if (VELMDiskPartitionNumRemove(pSpace->szDevice, disk, sizeof disk) == 0) VLIBCSzListPush(ppList, disk);
        // This counts the whole list, including entries the caller had put in before.
        return (*ppList)->nItem;
    }
    for (const RAID_LIST *node = pSpace->pRaidList; node; node = node->pNext) {
        if (node->pInfo == nullptr) continue;
        for (const RAID_DISK *member = node->pInfo->pDisks; member; member = member->pNext) {
            if (VELMDiskPartitionNumRemove(member->szName, disk, sizeof disk) != 0) continue;
            // Arrays can share a disk: members /dev/sda5 and /dev/sda6 add /dev/sda once.
            if (VLIBCSzListFind(*ppList, disk) >= 0) continue;
            if (VLIBCSzListPush(ppList, disk) < 0) return -1;
        }
    }
    return (*ppList)->nItem;
}
