/*
 * Gathers a disk's position, size, model and temperature into one allocated record. The path is
 * parsed first, then its partition number is cut off so that the whole disk is opened and
 * measured. It returns 1 with a record that the caller frees with VELMDiskInfoFree, 0 when the
 * device reports ENXIO, and -1 on other failures; *ppInfo is set only with 1.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/diag.h"
#include "common/owners.h"
#include "platform/platform.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("disk_info_get");

int VELMDiskInfoGet(const char *szDiskPath, DISK_INFO **ppInfo) {
    if (!szDiskPath || !ppInfo) {
        VELM_LOG(LOG_ERR, "bad paramters");
        return -1;
    }
    auto *info = static_cast<DISK_INFO *>(std::calloc(1, sizeof(DISK_INFO)));
    if (!info) {
        VELM_LOG(LOG_ERR, "Failed to calloc for %s, errno=%m", szDiskPath);
        return -1;
    }
    DISK_PATH_INFO where{};
    if (VELMDiskPathParse(szDiskPath, &where) != 0) {
        VELM_LOG(LOG_ERR, "Failed to parse disk path %s", szDiskPath);
        std::free(info);
        return -1;
    }
    info->index = where.index;
    info->portBits = where.portBits;
    info->enclosure = where.enclosure;
    info->partition = where.partition;
    char disk[128];
    if (VELMDiskPartitionNumRemove(szDiskPath, disk, sizeof disk) != 0) {
        std::free(info);
        return -1;
    }
    // A bare name such as "sda" gets the "/dev/" prefix; a path that has it is kept.
    std::snprintf(info->szDevPath, sizeof info->szDevPath, std::strncmp(disk, "/dev", 4) == 0 ? "%s" : "/dev/%s",
                  disk);
    const velm::UniqueFd fd(open(info->szDevPath, O_RDONLY | O_CLOEXEC));
    if (!fd) {
        // errno is saved before the log call and free, which may change it.
        const int error = errno;
        if (error != ENXIO) VELM_LOG(LOG_ERR, "Failed to open %s, errno=%m", info->szDevPath);
        std::free(info);
        return error == ENXIO ? 0 : -1;
    }
    uint64_t bytes = 0;
    const int rc = velm::platform::device_request(fd.get(), BLKGETSIZE64, &bytes);
    if (rc != 0) {
        VELM_LOG(LOG_ERR, "Failed to ioctl %s, errno=%m", info->szDevPath);
        std::free(info);
        return -1;
    }
    // The result is ignored on purpose of the record: without a model the field stays empty from
    // calloc and the call still succeeds.
    VELMDiskLnxDiskGetModel(info->szDevPath, info->szModel, sizeof info->szModel);
    // Clearing the low nine bits rounds down to whole 512-byte sectors, so 1000000 becomes 999936.
    info->size = bytes & ~uint64_t{511};
    info->temperature = VELMDiskTemperatureGet(info->szDevPath);
    *ppInfo = info;
    return 1;
}
