/*
 * Formats the flash and then gives it a new partition layout, both through one descriptor on MSYS
 * device 0. The layout request is sent only after the format has succeeded.
 */
#include <syslog.h>

#include <cerrno>

#include "platform/platform.h"
#include "updater/flash_internal.h"

extern "C" int UPDTMSysFormat(const uint32_t *pBlocks, int count) {
    if (!pBlocks || count != UPDT_MSYS_PARTITION_COUNT) {
        syslog(LOG_ERR, "%s(%d): parameter error ", __func__, __LINE__);
        return -1;
    }
    using namespace velm::updater::flash;
    const std::string device = msys_device(0);
    Fd fd = open_device_rw(__func__, device.c_str());
    if (!fd.ok()) return -1;
    uint32_t units = UPDT_MSYS_FLASH_UNITS;
    if (velm::platform::device_request(fd.get(), VELM_MTD_FORMAT, &units) < 0) {
        syslog(LOG_ERR, "%s(%d): fail to format %s, errno = %d", __func__, __LINE__, device.c_str(), errno);
        return -1;
    }
    uint32_t blocks[UPDT_MSYS_PARTITION_COUNT];
    for (int i = 0; i < UPDT_MSYS_PARTITION_COUNT; ++i) blocks[i] = pBlocks[i];
    // The format is already done here, so a result of -1 from this step means the old contents are
    // gone although no new layout was accepted.
    if (velm::platform::device_request(fd.get(), VELM_MTD_SET_PARTITIONS, blocks) < 0) {
        syslog(LOG_ERR, "%s(%d): fail to partition %s, errno = %d", __func__, __LINE__, device.c_str(), errno);
        return -1;
    }
    return 0;
}
