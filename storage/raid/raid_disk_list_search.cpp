/*
 * Finds an array member by whole disk, stripping the partition number from both names before
 * comparing them. The first match wins, and *ppFound points into the caller's list, so it must not
 * be freed separately.
 */
#include <cstring>

#include "common/diag.h"
#include "storage/raid/internal.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("raid_disk_list_search");

// A member on the same whole disk as the path (partition numbers ignored).
extern "C" int VELMRaidDiskListSearch(RAID_DISK *pList, const char *szDiskPath, RAID_DISK **ppFound) {
    if (szDiskPath == nullptr) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    char wanted[64];
    // A path that cannot be reduced to a disk counts as not found, not as an error.
    if (VELMDiskPartitionNumRemove(szDiskPath, wanted, sizeof wanted) < 0) return 0;
    for (RAID_DISK *disk = pList; disk != nullptr; disk = disk->pNext) {
        char name[64];
        if (VELMDiskPartitionNumRemove(disk->szName, name, sizeof name) < 0) continue;
        if (strcmp(name, wanted) == 0) {
            if (ppFound != nullptr) *ppFound = disk;
            return 1;
        }
    }
    return 0;
}
