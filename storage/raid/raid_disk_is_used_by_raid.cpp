#include <cerrno>
#include <cstdio>

#include "common/diag.h"
#include "storage/raid/internal.h"
#include "velm/core/conf.h"
#include "velm/storage/disk.h"
#include "velm/storage/partition.h"

VELM_SOURCE_NAME("raid_disk_is_used_by_raid");

namespace velm::storage {

// 1 when the device has a superblock (the md number it names, or -1 when
// that does not parse), 0 when it has none, -1 when it cannot be read.
int superblock_md_number(const std::string &device, int *md_num) {
    *md_num = -1;
    RAID_SUPERBLOCK sb{};
    const int rc = VELMRaidSuperblockGet(device.c_str(), &sb);
    if (rc != 1) return rc < 0 ? -1 : 0;
    if (sscanf(sb.szMdPath, "/dev/md%d", md_num) != 1) {
        VELM_LOG(LOG_ERR, "Failed to sscanf [%s], errno=%m", sb.szMdPath);
        *md_num = -1;
    }
    return 1;
}

}  // namespace velm::storage

namespace {

// 1 when the partition has a superblock, 0 when it has none, -1 when it
// cannot be read.
int partition_has_superblock(const char *disk, int partNo, int *md_num) {
    char device[128];
    if (VELMDiskDevicePartitionPathGet(disk, partNo, device, sizeof device) < 0) return 0;
    return velm::storage::superblock_md_number(device, md_num);
}

}  // namespace

// Whether a disk serves an md array: its data partition (3, else 5) has a
// superblock, or a disk without the system layout is a whole-disk member of
// an array numbered 101 or more. A partition that cannot be read leaves it
// unknown (-1), never unused.
extern "C" int VELMRaidDiskIsUsedByRaid(const char *szDisk, int *pMdNum) {
    if (szDisk == nullptr) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    int md = -1;
    int found = partition_has_superblock(szDisk, 3, &md);
    if (found == 0) found = partition_has_superblock(szDisk, 5, &md);
    if (found < 0) {
        VELM_LOG(LOG_ERR, "Failed to read the data partitions of %s", szDisk);
        return -1;
    }
    bool used = found == 1;
    if (!used && VELMPartitionCheckLayout(szDisk, VLIBCConfSupportRaid(), nullptr) == 0) {
        char device[128];
        snprintf(device, sizeof device, "%s%s", szDisk[0] == '/' ? "" : "/dev/", szDisk);
        found = velm::storage::superblock_md_number(device, &md);
        if (found < 0) {
            VELM_LOG(LOG_ERR, "Failed to read %s", device);
            return -1;
        }
        used = found == 1 && md >= 101;
    }
    if (!used) return 0;
    if (pMdNum != nullptr) *pMdNum = md;
    return 1;
}
