// The device name and path of a disk's partition.
#include <cstdio>
#include <cstring>

#include "common/diag.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("disk_device_partition_name_get");

// Drops a leading "/dev/" and appends the number: "/dev/sda" with partition 1 gives "sda1".
// Partition numbers start at 1, and velmboot devices are refused.
int VELMDiskDevicePartitionNameGet(const char *szDisk, int partition, char *szBuf, int cbBuf) {
    if (!szDisk || !szBuf || cbBuf <= 0 || partition <= 0) {
        VELM_LOG(LOG_ERR, "out put szPartitionPath can not be NULL and path length can't be zero");
        return -1;
    }
    char disk[32];
    std::snprintf(disk, sizeof disk, "%s", std::strncmp(szDisk, "/dev/", 5) == 0 ? szDisk + 5 : szDisk);
    if (std::strncmp(disk, "velmboot", 8) == 0) {
        VELM_LOG(LOG_ERR, "we don't generate velmboot partition name here");
        return -1;
    }
    // snprintf returns the length it needed, so a result of cbBuf or more means the name was cut.
    // "sda1" needs 5 bytes with its terminator.
    return std::snprintf(szBuf, cbBuf, "%s%d", disk, partition) < cbBuf ? 0 : -1;
}

// Builds the name through the function above, so its rules hold here too, then puts "/dev/" in
// front. "/dev/sda1" needs a buffer of at least 10 bytes.
int VELMDiskDevicePartitionPathGet(const char *szDisk, int partition, char *szBuf, int cbBuf) {
    if (!szDisk || !szBuf || cbBuf <= 0 || partition <= 0) {
        VELM_LOG(LOG_ERR, "out put szPartitionPath can not be NULL and path length can't be zero");
        return -1;
    }
    char name[32];
    if (VELMDiskDevicePartitionNameGet(szDisk, partition, name, sizeof name) != 0) {
        VELM_LOG(LOG_ERR, "fail to get device partition name");
        return -1;
    }
    return std::snprintf(szBuf, cbBuf, "%s/%s", "/dev", name) < cbBuf ? 0 : -1;
}
