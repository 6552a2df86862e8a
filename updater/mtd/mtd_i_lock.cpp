#include <mtd/mtd-user.h>
#include <syslog.h>

#include <cerrno>

#include "platform/platform.h"
#include "updater/flash_internal.h"

extern "C" int VELMMTDILock(const char *szDevice, int bLock) {
    if (!szDevice) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    velm::updater::flash::Fd fd;
    uint32_t size = 0;
    if (velm::updater::flash::open_with_size(__func__, szDevice, fd, size) < 0) return -1;
    erase_info_user range{0, size};
    // Only 1 locks: any other value unlocks.
    if (velm::platform::device_request(fd.get(), bLock == 1 ? MEMLOCK : MEMUNLOCK, &range) < 0) {
        syslog(LOG_ERR, "Could not lock/unlock MTD device: %s, errno = %d\n", szDevice, errno);
        return -1;
    }
    return 0;
}

extern "C" int VELMMTDUnlock(const char *szDevice) { return VELMMTDILock(szDevice, 0); }
