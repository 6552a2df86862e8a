/*
 * Writes the path of the system device, "/dev/md0" with RAID support and "/dev/sda1" without.
 */
#include <cstdio>

#include "common/diag.h"
#include "velm/core/conf.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("disk_sys_device_path_get");

int VELMDiskSysDevicePathGet(char *szDevPath, int cbDevPath) {
    if (!szDevPath || cbDevPath <= 0) {
        VELM_LOG(LOG_ERR, "out put szDevPath can not be NULL and path length can't be zero");
        return -1;
    }
    const int len = VLIBCConfSupportRaid() ? std::snprintf(szDevPath, cbDevPath, "/dev/md0")
                                           : std::snprintf(szDevPath, cbDevPath, "%s/%sa1", "/dev", "sd");
    // snprintf returns the untruncated length, so "/dev/sda1" (9 characters) needs cbDevPath of at
    // least 10.
    return len < cbDevPath ? 0 : -1;
}
