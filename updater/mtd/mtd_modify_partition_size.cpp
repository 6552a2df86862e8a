/*
 * Asks the driver to change the start and size of a partition through its MTD device.
 */
#include <syslog.h>

#include <cerrno>

#include "platform/platform.h"
#include "updater/flash_internal.h"

extern "C" int VELMMTDModifyPartitionSize(const char *szDevice, uint32_t start, uint32_t size) {
    if (!szDevice) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    velm::updater::flash::Fd fd = velm::updater::flash::open_device_rw(__func__, szDevice);
    if (!fd) return -1;
    // Both values are passed on as given; a refusal by the driver comes back as -1 with errno in
    // the log.
    VELM_MTD_PARTITION_SIZE request{start, size};
    if (velm::platform::device_request(fd.get(), VELM_MTD_SET_PARTITION_SIZE, &request) < 0) {
        syslog(LOG_ERR, "Failed to set the mtd info of %s by ioctl, errno = %d\n", szDevice, errno);
        return -1;
    }
    return 0;
}
