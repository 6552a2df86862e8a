/*
 * Reports a device as existing only if it can be opened and answers a size request, so a node with
 * nothing behind it gives 0. The size itself is not used. ENXIO is an expected answer and is not
 * logged.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <unistd.h>

#include <cerrno>

#include "common/diag.h"
#include "common/owners.h"
#include "platform/platform.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("disk_is_exist");

int VELMDiskIsExist(const char *szDevPath) {
    if (!szDevPath) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    const velm::UniqueFd fd(open(szDevPath, O_RDONLY | O_CLOEXEC));
    if (!fd) {
        if (errno != ENXIO) VELM_LOG(LOG_ERR, "Failed to open %s, errno=%m", szDevPath);
        return 0;
    }
    uint64_t bytes = 0;
    const int rc = velm::platform::device_request(fd.get(), BLKGETSIZE64, &bytes);
    if (rc != 0) VELM_LOG(LOG_ERR, "Failed to ioctl %s, errno=%m", szDevPath);
    return rc == 0 ? 1 : 0;
}
