#include <syslog.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "updater/flash_internal.h"

extern "C" int UPDTMSysGetPartitionInfo(FIS_IMAGE_DESC *pRecords, int count) {
    using namespace velm::updater::flash;
    if (!msys_arguments_ok(__func__, pRecords, count)) return -1;
    const std::string device = msys_device(0);
    Fd fd = open_file(device.c_str(), O_RDONLY);
    if (!fd.ok()) {
        syslog(LOG_ERR, "%s(%d): fail to open mtd device %s, errno = %d", __func__, __LINE__, device.c_str(), errno);
        return -1;
    }
    uint32_t blocks[UPDT_MSYS_PARTITION_COUNT] = {};
    if (velm::platform::device_request(fd.get(), VELM_MTD_GET_PARTITIONS, blocks) < 0) {
        syslog(LOG_ERR, "%s(%d): fail to get partition sizes of %s, errno = %d", __func__, __LINE__, device.c_str(),
               errno);
        return -1;
    }
    // The driver's answer must describe a flash that exists: a larger sum
    // would give starts and sizes beyond it (and beyond 32 bits).
    uint64_t total = 0;
    for (uint32_t b : blocks) total += b;
    if (total > UPDT_MSYS_FLASH_UNITS) {
        syslog(LOG_ERR, "%s(%d): partition sizes exceed the flash (%llu blocks)", __func__, __LINE__,
               static_cast<unsigned long long>(total));
        return -1;
    }
    uint32_t start = 0;
    for (int i = 0; i < UPDT_MSYS_PARTITION_COUNT; ++i) {
        FIS_IMAGE_DESC &record = pRecords[i];
        std::memset(&record, 0, sizeof record);
        std::strncpy(record.name, gPatchTable[i].name, sizeof record.name - 1);
        record.flash_base = start;
        record.size = blocks[i] * UPDT_MSYS_ERASE_BLOCK;
        // Nothing tells how much of a partition is used: count all of it, so
        // that a kept partition is never taken for room to spare.
        record.data_length = record.size;
        start += record.size;
    }
    return UPDT_MSYS_PARTITION_COUNT;
}
