#include <cstdlib>
#include <cstring>

#include "common/diag.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("disk_partition_num_get");

// Splits at the first '1'-'9': "sda10" is sda and 10, "md0" a whole name.
int VELMDiskPartitionNumGet(const char *szPartName, char *szDiskName, int cbDiskName) {
    if (!szPartName || !szDiskName || cbDiskName <= 0) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return -1;
    }
    std::memset(szDiskName, 0, cbDiskName);
    const size_t nameLen = std::strcspn(szPartName, "123456789");
    if (!*szPartName || nameLen == 0) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return -1;
    }
    if (nameLen >= static_cast<size_t>(cbDiskName)) {  // never a silently cut name
        VLIBC_ERR_SET(VELMERR_BUFFER_SMALL);
        return -1;
    }
    std::memcpy(szDiskName, szPartName, nameLen);
    if (!szPartName[nameLen]) return 0;
    return static_cast<int>(std::strtol(szPartName + nameLen, nullptr, 10));
}
