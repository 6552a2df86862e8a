/*
 * Derives an array's status by counting its members' states and comparing the slots not in sync
 * with the number of disks its level can lose.
 */
#include "common/diag.h"
#include "storage/raid/internal.h"

VELM_SOURCE_NAME("raid_decide_status");

// Crashed when a member failed or more slots are missing than the level can
// carry; degraded when some are missing; normal otherwise.
extern "C" int VELMRaidDecideStatus(const RAID_ARRAY_INFO *pArray, const RAID_DISK *pList, int *pStatus) {
    if (pArray == nullptr || pStatus == nullptr) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    int members = 0, errors = 0, in_sync = 0;
    for (const RAID_DISK *disk = pList; disk != nullptr; disk = disk->pNext) {
        ++members;
        if (disk->state == RAID_DISK_ERROR) ++errors;
        // Spare, rebuilding and faulty members are not counted here, so their slots count as
        // missing.
        if (disk->state == RAID_DISK_IN_SYNC) ++in_sync;
    }
    int flag = velm::storage::md_level_flag(pArray->level);
    if (flag == 0) {
        VELM_LOG(LOG_ERR, "unknown raid level: %d", pArray->level);
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    int parity = VELMRaidParityDiskCount(flag, pArray->raid_disks);
    int missing = pArray->raid_disks - in_sync;
    // Checked first, so an empty list or a single member in the error state means crashed whatever
    // the redundancy. Otherwise, with 4 slots and a parity count of 1, 4 in sync is normal, 3
    // degraded and 2 crashed.
    if (members == 0 || errors > 0) {
        *pStatus = RAID_STATUS_CRASHED;
    } else if (missing < 1) {
        *pStatus = RAID_STATUS_NORMAL;
    } else if (missing > parity) {
        *pStatus = RAID_STATUS_CRASHED;
    } else {
        *pStatus = RAID_STATUS_DEGRADED;
    }
    return 0;
}
