#include "common/diag.h"
#include "storage/partition/internal.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("partition_zero_superblock");

// Erases the md superblock of one partition of the disk.
extern "C" int VELMPartitionZeroSuperblock(const char *szDisk, int partNo) {
    char device[128];
    if (szDisk == nullptr || partNo <= 0 || VELMDiskDevicePartitionPathGet(szDisk, partNo, device, sizeof device) < 0 ||
        !velm::storage::is_device_path(device)) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    return velm::storage::run_tool({"/sbin/mdadm", "--zero-superblock", device}) == 0 ? 0 : -1;
}
