#include "common/diag.h"
#include "storage/raid/internal.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("raid_system_add");

// Adds a disk's system partition to /dev/md0 and, when the disk is assigned
// to swap, its swap partition to /dev/md1.
extern "C" int VELMRaidSystemAdd(const char *szDisk) {
    char part[128];
    if (szDisk == nullptr || VELMDiskDevicePartitionPathGet(szDisk, 1, part, sizeof part) < 0) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    if (VELMRaidAdd("/dev/md0", part) < 0) {
        VELM_LOG(LOG_ERR, "Failed to add %s into /dev/md0", part);
        return -1;
    }
    if (VELMDiskIsAssignedToSwap(szDisk) != 1) return 0;
    if (VELMDiskDevicePartitionPathGet(szDisk, 2, part, sizeof part) < 0 || VELMRaidAdd("/dev/md1", part) < 0) {
        VELM_LOG(LOG_ERR, "Failed to add %s into /dev/md1", part);
        return -1;
    }
    return 0;
}
