#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/chain.h"
#include "common/diag.h"
#include "common/owners.h"
#include "storage/space/internal.h"
#include "velm/storage/disk.h"
#include "velm/storage/space_hybrid.h"

VELM_SOURCE_NAME("space_raid_action");

using velm::storage::space::copy_text;
using velm::storage::space::RaidActionOwner;

extern "C" SPACE_RAID_ACTION *VELMSpaceRaidActionAlloc(void) {
    auto *action = static_cast<SPACE_RAID_ACTION *>(std::calloc(1, sizeof(SPACE_RAID_ACTION)));
    if (!action) {
        VELM_LOG(LOG_ERR, "Failed to alloc space building object, errno=%m");
        VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
        return nullptr;
    }
    action->pPartitions = VLIBCSzListAlloc(128);
    if (!action->pPartitions) {
        VELM_LOG(LOG_ERR, "Failed to alloc space building device, errno=0x%X", VLIBCErrGet());
        std::free(action);
        VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
        return nullptr;
    }
    return action;
}

// The first action heads the list; each later one goes right after it.
extern "C" int VELMSpaceRaidActionPush(SPACE_RAID_ACTION **ppList, SPACE_RAID_ACTION *pAction) {
    if (!ppList || !pAction) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    if (!*ppList) {
        *ppList = pAction;
        return 0;
    }
    pAction->pNext = (*ppList)->pNext;
    (*ppList)->pNext = pAction;
    return 0;
}

extern "C" void VELMSpaceRaidActionFree(SPACE_RAID_ACTION *pList) {
    velm::free_chain(pList, [](SPACE_RAID_ACTION *node) { VLIBCSzListFree(node->pPartitions); });
}

extern "C" void SpaceProgressCallPair(const SPACE_ACTION_REQUEST *pRequest, int stage, VLIBCSzList *pArrays) {
    if (!pRequest || !pRequest->progress) return;
    SPACE_PROGRESS progress{stage, pArrays, nullptr};
    pRequest->progress(&progress);
}

extern "C" void VELMSpaceProgressNotify(const SPACE_ACTION_REQUEST *pRequest, int stage, const char *szPath) {
    if (!pRequest || !pRequest->progress) return;
    velm::SzListOwner list(VLIBCSzListAlloc(64));
    if (list && szPath) VLIBCSzListPush(list.addr(), szPath);
    SpaceProgressCallPair(pRequest, stage, list.get());
}

namespace {

// The in-sync member that a conversion does not keep: the conversion keeps
// the in-sync member of the lowest slot, so this is the next one. Null when
// fewer than two members are in sync; a failed member is never a partner
// (the array would be rebuilt onto it), nor the kept survivor itself.
const RAID_DISK *in_sync_partner(const RAID_INFO *array) {
    std::vector<const RAID_DISK *> good;
    for (const RAID_DISK *d = array->pDisks; d; d = d->pNext)
        if (d->state & RAID_DISK_IN_SYNC) good.push_back(d);
    if (good.size() < 2) return nullptr;
    auto order = [](const RAID_DISK *d) { return d->slot >= 0 ? d->slot : INT32_MAX; };
    std::stable_sort(good.begin(), good.end(),
                     [&order](const RAID_DISK *a, const RAID_DISK *b) { return order(a) < order(b); });
    return good[1];
}

int minimal_disks(int redundancy) {
    const int minimum = velm::storage::space::hybrid_minimal_disks(redundancy);
    if (minimum < 0) VELM_LOG(LOG_ERR, "redundant disk count (%d) should be 1 or 2", redundancy);
    return minimum;
}

class Planner {
public:
    explicit Planner(const SPACE_INFO *space) : space_(space) {}

    // False stops planning (what was planned is dropped).
    bool entry(SPACE_PARTITION *e) {
        part_no_ = e->partNo;
        size_ = e->size;
        disks_ = &e->pDisks;
        if (count() == 0) return true;
        int n = part_no_;
        RAID_SEARCH search{nullptr, nullptr, &n, 0};
        RAID_INFO *array = nullptr;
        const int found = VELMRaidListSearch(space_->pRaidList, &search, &array);
        if (found < 0) {
            VELM_LOG(LOG_ERR, "Failed to search partition number in space RAID: part number = %d ", part_no_);
            return false;
        }
        if (found == 0) return create();
        if (array->status == RAID_STATUS_CRASHED) {
            VELM_LOG(LOG_ERR, "RAID should not be crashed");
            return false;
        }
        drop_members(array);
        if (count() == 0) return true;
        if (array->status == RAID_STATUS_DEGRADED) {
            if (array->level == RAID_LEVEL_RAID1 && count() > 1) return raid1(array) && add(array);
            // Every missing member is put back before the array grows: md
            // adds no slot to an array that is still degraded.
            const int missing = std::max(1, array->raidDisks - VELMRaidDiskCount(array->pDisks, RAID_DISK_IN_SYNC));
            for (int i = 0; i < missing && count() > 0; ++i)
                if (!act(SPACE_TASK_REPAIR, array->szPath, array->level, {take_first()})) return false;
            if (count() == 0) return true;
        }
        switch (array->level) {
        case RAID_LEVEL_RAID5:
        case RAID_LEVEL_RAID6: return add(array);
        case RAID_LEVEL_RAID1:
            if (!raid1(array)) return false;
            return count() == 0 || add(array);
        default:
            VELM_LOG(LOG_ERR, "WBZ RAID should not contains RAID other than RAID 1/5/6");
            return false;
        }
    }

    SPACE_RAID_ACTION *release() { return actions_.release(); }

private:
    int count() const { return *disks_ ? (*disks_)->nItem : 0; }

    std::string partition_of(const char *disk) const {
        char part[32];
        if (VELMDiskDevicePartitionPathGet(disk, part_no_, part, sizeof part) != 0) return {};
        return part;
    }

    // The partition of the first disk left, which leaves the entry.
    std::string take_first() {
        std::string part = partition_of(VLIBCSzListGet(*disks_, 0));
        VLIBCSzListRemove(*disks_, 0);
        return part;
    }

    std::vector<std::string> take_all() {
        std::vector<std::string> parts;
        for (int i = 0; i < count(); ++i) parts.push_back(partition_of(VLIBCSzListGet(*disks_, i)));
        VLIBCSzListClear(*disks_);
        return parts;
    }

    bool act(int task, const char *path, int level, const std::vector<std::string> &parts) {
        SPACE_RAID_ACTION *a = VELMSpaceRaidActionAlloc();
        if (!a) return false;
        copy_text(a->szRaidPath, path);
        a->task = task;
        a->level = level;
        a->size = size_;
        VELMSpaceRaidActionPush(actions_.addr(), a);
        for (const std::string &p : parts) {
            if (p.empty() || VLIBCSzListPush(&a->pPartitions, p.c_str()) < 0) {
                VELM_LOG(LOG_ERR, "Failed to alloc space building device, errno=0x%X", VLIBCErrGet());
                return false;
            }
        }
        return true;
    }

    bool add(const RAID_INFO *array) { return act(SPACE_TASK_EXPAND, array->szPath, array->level, take_all()); }

    // A disk whose partition is a working member of the array already (a
    // growth run again after it was cut short) has nothing to give it. A
    // failed member stays planned: adding it again fails aloud.
    void drop_members(const RAID_INFO *array) {
        for (int i = count() - 1; i >= 0; --i) {
            const std::string part = partition_of(VLIBCSzListGet(*disks_, i));
            for (const RAID_DISK *d = array->pDisks; d; d = d->pNext) {
                if (part != d->szName || !velm::storage::space::member_works(d)) continue;
                VLIBCSzListRemove(*disks_, i);
                break;
            }
        }
    }

    // Each creation gets a path of its own: the first free one that no
    // earlier creation of this plan took.
    bool create() {
        const int minimum = minimal_disks(space_->redundancy);
        if (minimum < 0) {
            VELM_LOG(LOG_ERR, "Failed to get minimal disk for WBZ");
            return false;
        }
        if (count() < minimum) return true;
        velm::SzListOwner free(VLIBCSzListAlloc(128));
        if (!free || VELMSpacePathUnusedGet(SPACE_NAME_MD, created_ + 1, free.addr()) != 0 ||
            free->nItem < created_ + 1) {
            VELM_LOG(LOG_ERR, "Failed to get unused RAID Path");
            return false;
        }
        const std::string path = VLIBCSzListGet(free.get(), created_);
        ++created_;
        const int n = count();
        const int level = space_->redundancy == 2 ? RAID_LEVEL_RAID6 : n < 3 ? RAID_LEVEL_RAID1 : RAID_LEVEL_RAID5;
        return act(SPACE_TASK_CREATE_RAID, path.c_str(), level, take_all());
    }

    bool raid1(const RAID_INFO *array) {
        if (array->level != RAID_LEVEL_RAID1 || count() == 0) {
            VELM_LOG(LOG_ERR, "Bad parameters: level:%d, number of disk: %d", array->level, count());
            return false;
        }
        if (array->raidDisks == 1) {
            const int task = count() == 1 ? SPACE_TASK_BASIC_TO_RAID1 : SPACE_TASK_RAID1_TO_RAID5;
            const int level = task == SPACE_TASK_BASIC_TO_RAID1 ? RAID_LEVEL_RAID1 : RAID_LEVEL_RAID5;
            return act(task, array->szPath, level, {take_first()});
        }
        if (array->raidDisks == 2) {
            if (const RAID_DISK *second = in_sync_partner(array)) {
                // Converted in place with both its members; the new disks
                // stay for the add that follows.
                char disk[32];
                if (VELMDiskPartitionNumRemove(second->szName, disk, sizeof disk) != 0) return false;
                return act(SPACE_TASK_RAID1_TO_RAID5, array->szPath, RAID_LEVEL_RAID5, {partition_of(disk)});
            }
            if (array->status == RAID_STATUS_DEGRADED)
                return act(SPACE_TASK_RAID1_TO_RAID5, array->szPath, RAID_LEVEL_RAID5, {take_first()});
            VELM_LOG(LOG_ERR, "illegal designed disk count: %d , only 1 disk has been seen", array->raidDisks);
            return false;
        }
        VELM_LOG(LOG_ERR, "illegal designed disk count: %d ", array->raidDisks);
        return false;
    }

    const SPACE_INFO *space_;
    RaidActionOwner actions_;
    int part_no_ = 0;
    uint64_t size_ = 0;
    VLIBCSzList **disks_ = nullptr;
    int created_ = 0;
};

}  // namespace

namespace velm::storage::space {

RaidPlanResult raid_actions_plan(int task, const SPACE_INFO *space, SPACE_PARTITION *plan,
                                 SPACE_RAID_ACTION **actions) {
    if (!space || !plan || !actions) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return RaidPlanResult::Refused;
    }
    switch (space->deviceKind) {
    case SPACE_DEVICE_HYBRID: break;
    case SPACE_DEVICE_NORMAL:
    case SPACE_DEVICE_MULTI:
        VELM_LOG(LOG_ERR, "Not support customize and Multiple RAID yet");
        return RaidPlanResult::Refused;
    case SPACE_DEVICE_DISK:
        VELM_LOG(LOG_ERR, "Single Disk Space can not decide RAID action");
        return RaidPlanResult::Refused;
    case SPACE_DEVICE_LARGE:
    case SPACE_DEVICE_MIXED: VELM_LOG(LOG_ERR, "Not support old EBox RAID yet"); return RaidPlanResult::Refused;
    default: return RaidPlanResult::Planned;
    }
    if (task != SPACE_TASK_REPAIR && task != SPACE_TASK_EXPAND) {
        VELM_LOG(LOG_ERR, "Not support task for sysdef RAID: %d", task);
        return RaidPlanResult::Refused;
    }
    // A space missing an array lists only the arrays that run: a partition
    // number whose array did not start would look free and be planned a new
    // array over that array's data.
    if (space->status.flags & SPACE_FLAG_CRASHED) {
        VELM_LOG(LOG_ERR, "RAID should not be crashed");
        VLIBC_ERR_SET(VELMERR_SPACE_REFUSED);
        return RaidPlanResult::Stopped;
    }
    Planner planner(space);
    for (SPACE_PARTITION *e = plan; e; e = e->pNext) {
        if (!planner.entry(e)) {
            VLIBC_ERR_SET(VELMERR_OPERATION);
            return RaidPlanResult::Stopped;
        }
    }
    *actions = planner.release();
    return RaidPlanResult::Planned;
}

}  // namespace velm::storage::space

extern "C" int VELMSpaceRaidActionDecide(int task, const SPACE_INFO *pSpace, SPACE_PARTITION *pPlan,
                                         SPACE_RAID_ACTION **ppActions) {
    using velm::storage::space::RaidPlanResult;
    // A plan that stopped on a problem leaves the output as it was.
    return velm::storage::space::raid_actions_plan(task, pSpace, pPlan, ppActions) == RaidPlanResult::Refused ? -1 : 0;
}
