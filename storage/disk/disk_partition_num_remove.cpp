/*
 * Cuts a path at its first digit, so "/dev/sda10" becomes "/dev/sda". Unlike
 * VELMDiskPartitionNumGet it also stops at 0, turning "md0" into "md".
 */
#include <cstring>

#include "common/diag.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("disk_partition_num_remove");

int VELMDiskPartitionNumRemove(const char *szPartPath, char *szDiskPath, int cbDiskPath) {
    if (!szPartPath || !szDiskPath || cbDiskPath <= 0) {
        VELM_LOG(LOG_DEBUG, "Bad parameters");
        return -1;
    }
    const size_t len = std::strlen(szPartPath);
    // The buffer must fit the whole input, not just the shorter result: "sda10" needs 6 bytes.
    if (static_cast<size_t>(cbDiskPath) <= len) {
        VELM_LOG(LOG_ERR, "buffer size of szDiskPath should be longer than string length of szPartPath");
        return -1;
    }
    const size_t cut = std::strcspn(szPartPath, "0123456789");
    std::memcpy(szDiskPath, szPartPath, cut);
    szDiskPath[cut] = '\0';
    return 0;
}
