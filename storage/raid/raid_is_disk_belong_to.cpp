/*
 * Compares the UUID in one partition's superblock with the array's own UUID, and returns 0 for bad
 * arguments and failed lookups as well as for a real mismatch, so 0 alone does not prove that the
 * disk is foreign.
 */
#include <cstring>

#include "common/diag.h"
#include "storage/raid/internal.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("raid_is_disk_belong_to");

// Whether the disk's partition (by default the one the array's first member
// uses) carries this array's superblock.
extern "C" int VELMRaidIsDiskBelongTo(RAID_INFO *pInfo, int partNo, const char *szDisk) {
    if (pInfo == nullptr || szDisk == nullptr) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }
    if (partNo <= 0) {
        DISK_PATH_INFO parsed{};
        const char *first = pInfo->pDisks ? pInfo->pDisks->szName : "";
        if (pInfo->pDisks == nullptr || VELMDiskPathParse(first, &parsed) < 0) {
            VELM_LOG(LOG_ERR, "Bad disk path [%s]", first);
            return 0;
        }
        partNo = parsed.partition;
    }
    // Writes the UUID into the caller's pInfo, which is therefore changed by this query.
    if (VELMRaidUuidGet(pInfo->szPath, pInfo->szUuid, sizeof pInfo->szUuid) != 1) {
        VELM_LOG(LOG_ERR, "Failed to get RAID uuid [%s]", pInfo->szPath);
        return 0;
    }
    char device[128];
    // Still below 1 when the first member's path has no partition number; szDisk itself is then
    // read as the member.
    if (partNo < 1) {
        snprintf(device, sizeof device, "%s", szDisk);
    } else if (VELMDiskDevicePartitionPathGet(szDisk, partNo, device, sizeof device) < 0) {
        return 0;
    }
    RAID_SUPERBLOCK sb{};
    return VELMRaidSuperblockGet(device, &sb) == 1 && strcmp(sb.szUuid, pInfo->szUuid) == 0 ? 1 : 0;
}
