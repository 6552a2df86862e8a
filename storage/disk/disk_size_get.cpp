/*
 * Reads a block device's size from the kernel in 512-byte sectors. The result is 1 with *pSectors
 * set, 0 for a removed disk, or -1 on failure, so callers must test for 1 before using *pSectors.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <unistd.h>

#include <cerrno>

#include "common/diag.h"
#include "common/owners.h"
#include "platform/platform.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("disk_size_get");

int VELMDiskSizeGet(const char *szDevPath, uint64_t *pSectors) {
    if (!szDevPath || !pSectors) {
        VELM_LOG(LOG_ERR, "bad paramters");
        return -1;
    }
    const velm::UniqueFd fd(open(szDevPath, O_RDONLY | O_CLOEXEC));
    if (!fd) {
        if (errno == ENXIO) return 0;  // a removed disk
        VELM_LOG(LOG_ERR, "Failed to open %s, errno=%m", szDevPath);
        return -1;
    }
    uint64_t bytes = 0;
    const int rc = velm::platform::device_request(fd.get(), BLKGETSIZE64, &bytes);
    if (rc != 0) VELM_LOG(LOG_ERR, "Failed to ioctl %s, errno=%m", szDevPath);
    if (rc != 0) return -1;
    *pSectors = bytes >> 9;
    return 1;
}
