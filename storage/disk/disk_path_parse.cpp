/*
 * Breaks a disk path into partition, index, port bits and enclosure. The port kind is determined
 * first and decides how the letters after "sd" are read. The record is built locally and copied
 * out at the end, so a failed call leaves the caller's record unchanged.
 */
#include <cstring>
#include <string>

#include "common/diag.h"
#include "storage/disk/internal.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("disk_path_parse");

using namespace velm::storage::disk;

int VELMDiskPathParse(const char *szDiskPath, DISK_PATH_INFO *pInfo) {
    if (!szDiskPath || !pInfo) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    const int kind = VELMExternalDiskPortCheck(szDiskPath);
    if (kind == DISK_PORT_NONE) {
        VELM_LOG(LOG_ERR, "bad paramters: unknown device, disk path: %s", szDiskPath);
        return -1;
    }
    const char *name = szDiskPath;
    if (std::strncmp(name, "/dev", 4) == 0 && name[4] == '/') name += 5;
    char disk[32];
    const int partition = VELMDiskPartitionNumGet(name, disk, sizeof disk);
    if (partition < 0) return -1;
    // With "sd" skipped, rest starts at the letter that tells disks apart.
    const char *rest = std::strncmp(disk, "sd", 2) == 0 ? disk + 2 : disk;

    DISK_PATH_INFO info{};
    info.partition = partition;
    // The letter 'a' is 0x61, so it counts as 1: "sdb3" gives index 2 and partition 3.
    info.index = rest[0] - 0x60;
    switch (kind) {
        case DISK_PORT_INTERNAL:
        case DISK_PORT_ESATA:
        case DISK_PORT_USB:
        case DISK_PORT_CACHE: VELMDiskPortTypeToBit(kind, &info.portBits); break;
        case DISK_PORT_EUNIT:
            info.portBits = DISK_CONTAINER_EUNIT;
            info.enclosure = rest[0] - 0x60;
            // In an expansion unit the first letter names the enclosure, so "sdgb" gives enclosure
            // 7. With a second letter the index comes from the unit lookup, raised by one; without
            // it, the index set above stays.
            if (rest[1]) {
                char unit_name[32];
                const std::string full = dev_path(std::string(disk));
                info.index = 1 + VELMEBoxNameGetByDisk(full.c_str(), unit_name, sizeof unit_name);
            }
            break;
        default:
            VELM_LOG(LOG_ERR, "Unknown diskType");
            info.portBits = 1;
            break;
    }
    *pInfo = info;
    return 0;
}
