#include <mtd/mtd-user.h>
#include <syslog.h>

#include <cerrno>

#include "platform/platform.h"
#include "updater/flash_internal.h"

extern "C" int VELMMTDErasePartition(const char *szDevice) {
    if (!szDevice) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    velm::updater::flash::Fd fd;
    uint32_t size = 0;
    if (velm::updater::flash::open_with_size(__func__, szDevice, fd, size) < 0) return -1;
    erase_info_user range{0, size};
    if (velm::platform::device_request(fd.get(), MEMERASE, &range) < 0) {
        syslog(LOG_ERR, "Could not erase MTD device: %s, errno = %d\n", szDevice, errno);
        return -1;
    }
    return 0;
}
