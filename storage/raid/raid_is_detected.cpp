/*
 * Opens the device read-only and asks the driver for its array information: 1 when an array
 * answers, 0 when none runs there, -1 when the open or the request fails, so test for a negative
 * result before using it as a yes or no.
 */
#include <fcntl.h>

#include <cerrno>

#include "common/diag.h"
#include "storage/raid/internal.h"

VELM_SOURCE_NAME("raid_is_detected");

extern "C" int VELMRaidIsDetected(const char *szPath) {
    if (szPath == nullptr) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    velm::UniqueFd fd(open(szPath, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        VELM_LOG(LOG_DEBUG, "Failed to open %s, errno=%m", szPath);
        return VLIBC_FAIL(VELMERR_OPEN);
    }
    RAID_ARRAY_INFO array{};
    if (VELMRaidIoctlInfo(fd.get(), &array) == 0) return 1;
    if (VLIBCErrGet() == VELMERR_NO_DEVICE) return 0;
    VELM_LOG(LOG_DEBUG, "Failed to ioctl %s, errno=0X%X", szPath, VLIBCErrGet());
    return -1;
}
