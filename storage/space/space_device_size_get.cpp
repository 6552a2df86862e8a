/*
 * Asks the kernel for a block device's size in bytes through a read-only descriptor. The result
 * passes through a local, so the caller's value changes only on success.
 */
#include <fcntl.h>
#include <linux/fs.h>

#include <cerrno>

#include "common/diag.h"
#include "platform/platform.h"
#include "common/owners.h"
#include "storage/space/internal.h"

VELM_SOURCE_NAME("space_device_size_get");

extern "C" int VELMSpaceDeviceSizeGet(const char *szDevice, uint64_t *pSize) {
    if (szDevice == nullptr || pSize == nullptr) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    velm::UniqueFd fd(open(szDevice, O_RDONLY | O_CLOEXEC));
    // A failed open sets VELMERR_OPEN; a failed size request below only logs.
    if (fd.get() < 0) return VLIBC_FAIL(VELMERR_OPEN);
    uint64_t size = 0;
    if (velm::platform::device_request(fd.get(), BLKGETSIZE64, &size) != 0) {
        VELM_LOG(LOG_ERR, "Failed to get size of device : %s , errno = %m", szDevice);
        return -1;
    }
    *pSize = size;
    return 0;
}
