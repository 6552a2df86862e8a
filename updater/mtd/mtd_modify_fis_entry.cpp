/*
 * Passes one FIS entry to the driver through the given MTD device.
 */
#include <syslog.h>

#include <cerrno>

#include "platform/platform.h"
#include "updater/flash_internal.h"

extern "C" int VELMMTDModifyFISEntry(const char *szDevice, const VELM_MTD_FIS_ENTRY *pEntry) {
    if (!szDevice || !pEntry) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    velm::updater::flash::Fd fd = velm::updater::flash::open_device_rw(__func__, szDevice);
    if (!fd) return -1;
    // Works on a copy so that the name can be terminated without touching the caller's entry. A
    // name that fills the whole field loses its last character.
    VELM_MTD_FIS_ENTRY request = *pEntry;
    request.name[sizeof request.name - 1] = '\0';
    if (velm::platform::device_request(fd.get(), VELM_MTD_SET_FIS_ENTRY, &request) < 0) {
        syslog(LOG_ERR, "%s: Failed to set the mtd info of %s by ioctl, errno = %d\n", __func__, szDevice, errno);
        return -1;
    }
    return 0;
}
