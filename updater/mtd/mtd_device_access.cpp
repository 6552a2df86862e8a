/*
 * Opens MTD devices for writing and applies one request to a whole partition, from offset 0 over
 * the size the device itself reports.
 */
#include <mtd/mtd-user.h>
#include <syslog.h>

#include <cerrno>

#include "platform/platform.h"
#include "updater/flash_internal.h"

namespace velm::updater::flash {

Fd open_device_rw(const char *func, const char *device) {
    Fd fd = open_file(device, O_RDWR);
    if (!fd) syslog(LOG_ERR, "%s(%d): fail to open mtd device %s, errno = %d", func, __LINE__, device, errno);
    return fd;
}

int whole_partition_request(const char *func, const char *device, unsigned long request) {
    Fd fd = open_device_rw(func, device);
    if (!fd) return -1;
    mtd_info_user info{};
    if (platform::device_request(fd.get(), MEMGETINFO, &info) < 0) {
        syslog(LOG_ERR, "%s(%d): Could not get MTD device info for %s, errno = %d", func, __LINE__, device, errno);
        return -1;
    }
    erase_info_user range{0, info.size};
    // The two failures differ for the caller's sake: -1 has been logged here already, while -2
    // means the request itself failed and is left for the caller to log.
    return platform::device_request(fd.get(), request, &range) < 0 ? -2 : 0;
}

}  // namespace velm::updater::flash
