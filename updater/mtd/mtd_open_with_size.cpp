/*
 * Opens an MTD device for reading and writing and returns the descriptor together with the size
 * the device reports.
 */
#include <mtd/mtd-user.h>
#include <syslog.h>

#include <cerrno>
#include <utility>

#include "platform/platform.h"
#include "updater/flash_internal.h"

namespace velm::updater::flash {

int open_with_size(const char *func, const char *device, Fd &fd, uint32_t &size) {
    Fd opened = open_file(device, O_RDWR);
    if (!opened.ok()) {
        syslog(LOG_ERR, "%s(%d): fail to open mtd device %s, errno = %d", func, __LINE__, device, errno);
        return -1;
    }
    mtd_info_user info{};
    if (platform::device_request(opened.get(), MEMGETINFO, &info) < 0) {
        syslog(LOG_ERR, "%s(%d): Could not get MTD device info for %s, errno = %d", func, __LINE__, device, errno);
        return -1;
    }
    // The outputs are set only once both steps have succeeded, so on -1 the caller's fd and size
    // are unchanged.
    size = info.size;
    fd = std::move(opened);
    return 0;
}

}  // namespace velm::updater::flash
