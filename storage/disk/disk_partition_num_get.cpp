#include <cstdlib>
#include <cstring>

#include "common/diag.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("disk_partition_num_get");

// Splits at the first '1'-'9': "sda10" is sda and 10, "md0" a whole name.
int VELMDiskPartitionNumGet(const char *szPartName, char *szDiskName, int cbDiskName) {
    if (!szPartName || !szDiskName || cbDiskName <= 0) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    std::memset(szDiskName, 0, cbDiskName);
    const size_t name_len = std::strcspn(szPartName, "123456789");
    if (!*szPartName || name_len == 0) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    if (name_len >= static_cast<size_t>(cbDiskName)) {  // never a silently cut name
        return VLIBC_FAIL(VELMERR_BUFFER_SMALL);
    }
    std::memcpy(szDiskName, szPartName, name_len);
    if (!szPartName[name_len]) return 0;
    return static_cast<int>(std::strtol(szPartName + name_len, nullptr, 10));
}
