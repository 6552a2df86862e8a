/*
 * Fetches the kernel's description of an MTD device into a buffer of the caller.
 */
#include <mtd/mtd-user.h>
#include <syslog.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "updater/flash_internal.h"

// The size check below uses the constant, but the kernel fills a whole mtd_info_user: if the two
// differed, the request could write past a buffer that had passed the check.
static_assert(sizeof(struct mtd_info_user) == VELM_MTD_INFO_SIZE);

extern "C" int VELMMTDGetDeviceInfo(const char *szDevice, void *pBuf, int cbBuf) {
    if (!szDevice || !pBuf || cbBuf < VELM_MTD_INFO_SIZE) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    // Clears all of cbBuf, including any bytes beyond the structure.
    std::memset(pBuf, 0, static_cast<size_t>(cbBuf));
    velm::updater::flash::Fd fd = velm::updater::flash::open_file(szDevice, O_RDONLY);
    if (!fd) {
        syslog(LOG_ERR, "%s(%d): fail to open mtd device, errno = %d", __func__, __LINE__, errno);
        return -1;
    }
    if (velm::platform::device_request(fd.get(), MEMGETINFO, pBuf) < 0) {
        syslog(LOG_ERR, "%s(%d): fail to get mtd size, errno = %d", __func__, __LINE__, errno);
        return -1;
    }
    return 0;
}
