// A disk's place in the system arrays.
#include "common/diag.h"
#include "storage/raid/internal.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("raid_system_disk_status");

namespace {

// The state of the array's member on the disk, RAID_DISK_NONE when there is
// none; -1 when the search fails.
int member_state(const RAID_INFO *array, const char *disk) {
    RAID_DISK *found = nullptr;
    // Without an array a null list is searched. found is read only when the search returns 1.
    int rc = VELMRaidDiskListSearch(array ? array->pDisks : nullptr, disk, &found);
    if (rc < 0) return -1;
    return rc == 1 ? found->state : RAID_DISK_NONE;
}

// A disk with no member counts as broken here. States are compared whole, not as bits.
bool is_broken(int state) {
    return state == RAID_DISK_FAULTY || state == RAID_DISK_ERROR || state == RAID_DISK_NONE;
}

}  // namespace

extern "C" int VELMRaidSystemDiskStatusDetailGet(const RAID_SYSTEM *pSystem, const char *szDisk, int *pRootState,
                                                 int *pSwapState) {
    if (pSystem == nullptr || szDisk == nullptr || pRootState == nullptr || pSwapState == nullptr) {
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    char disk[64];
    // The search is by whole disk, so a partition path and its disk's path give the same answer.
    if (VELMDiskPartitionNumRemove(szDisk, disk, sizeof disk) < 0) return -1;
    int root = member_state(pSystem->pRoot, disk);
    if (root < 0) {
        VELM_LOG(LOG_ERR, "Fail to check root RAID");
        return -1;
    }
    // Both lookups must succeed before either output is written, so a failure leaves the caller's
    // values alone.
    int swap = member_state(pSystem->pSwap, disk);
    if (swap < 0) {
        VELM_LOG(LOG_ERR, "Fail to check swap RAID");
        return -1;
    }
    *pRootState = root;
    *pSwapState = swap;
    // Membership in one of the two arrays is enough for 1; the caller tells them apart by the
    // states.
    return root != RAID_DISK_NONE || swap != RAID_DISK_NONE ? 1 : 0;
}

// 1 with 1 (healthy) or 2 (needs repair); 0 with RAID_DISK_NONE when the
// disk is in neither array.
extern "C" int VELMRaidSystemDiskStatusGet(const RAID_SYSTEM *pSystem, const char *szDisk, int *pStatus) {
    int root = 0, swap = 0;
    int rc = VELMRaidSystemDiskStatusDetailGet(pSystem, szDisk, &root, &swap);
    if (rc < 0) {
        VELM_LOG(LOG_ERR, "Fail to get system disk detail status");
        return -1;
    }
    int status;
    if (rc == 0) {
        status = RAID_DISK_NONE;
    } else if (is_broken(root)) {
        status = 2;
    } else {
        int assigned = VELMDiskIsAssignedToSwap(szDisk);
        if (assigned == 1) {
            status = is_broken(swap) ? 2 : 1;
        } else if (assigned < 0) {
            // When the assignment cannot be read, the disk is reported as needing repair, not as
            // healthy.
            status = 2;
        } else {
            // A disk that is not assigned to swap should have no swap member; one that is still
            // there gives 2, even if it works.
            status = swap == RAID_DISK_NONE ? 1 : 2;
        }
    }
    if (pStatus != nullptr) *pStatus = status;
    return rc == 0 ? 0 : 1;
}
