/*
 * Grows a space onto new disks by carrying out, on the live arrays, the RAID actions that
 * raid_actions_plan derives from a partition plan. The executor checks the arrays it is to grow,
 * then works in passes: repairs and conversions, a wait for their rebuild, growth and creation,
 * the map file dump and a last wait. The passes share one action list, owned for the whole call,
 * and one path list that feeds both progress reports. Array changes made by earlier steps stay in
 * place when a later one fails, while bad-sector remapping is switched off on every way out.
 */
#include <cstring>
#include <string>
#include <vector>

#include "common/diag.h"
#include "common/owners.h"
#include "storage/space/internal.h"
#include "velm/storage/disk.h"
#include "velm/storage/lvm.h"
#include "velm/storage/space_block.h"
#include "velm/storage/space_hybrid.h"

VELM_SOURCE_NAME("space_raid_execute");

namespace {

using velm::storage::RaidInfoOwner;
using velm::storage::SpaceBlockOwner;
using velm::storage::SpaceInfoOwner;
using velm::storage::space::RaidActionOwner;

// The caller owns the result, and null means the array could not be read. Any return but 1 counts
// as failure, and whatever the call left in raw is freed first.
RaidInfoOwner raid_info(const char *path) {
    RAID_INFO *raw = nullptr;
    if (VELMRaidInfoGet(path, &raw) != 1) {
        VELMRaidInfoFree(raw);
        VELM_LOG(LOG_ERR, "Failed to get RAID info of '%s'", path);
        return nullptr;
    }
    return RaidInfoOwner(raw);
}

// Arrays whose bad-sector remapping was switched on, switched off again
// whichever way the execution ends.
class Remapped {
public:
    ~Remapped() {
        for (const std::string &path : paths_) {
            VELM_LOG(LOG_ERR, "close bad sector of RAID: %s", path.c_str());
            VELMRaidBadSectorRemap(path.c_str(), 0);
        }
    }
    void on(const char *path) {
        VELM_LOG(LOG_ERR, "open bad sector of RAID: %s", path);
        // Only an array whose switch-on succeeded is remembered, so the destructor does not touch
        // the others.
        if (VELMRaidBadSectorRemap(path, 1) == 0) paths_.emplace_back(path);
    }

private:
    // Copies of the paths, so the destructor does not depend on the action list still being alive.
    std::vector<std::string> paths_;
};

// The array as it is now may be reshaped: whatever the plan saw, an array
// that lost a member since (or still resyncs, or has a member in error)
// is refused before a partition is added. md would reshape a degraded
// array with no redundancy left for the run.
bool ready_to_grow(const RAID_INFO *info) {
    bool troubled = info->sync.state != RAID_SYNC_NONE;
    for (const RAID_DISK *d = info->pDisks; d && !troubled; d = d->pNext)
        troubled = (d->state & (RAID_DISK_FAULTY | RAID_DISK_ERROR | RAID_DISK_REBUILDING)) != 0;
    // A normal status alone is not enough: an array reported as normal with one member still
    // rebuilding is refused as well.
    if (info->status == RAID_STATUS_NORMAL && !troubled) return true;
    VELM_LOG(LOG_ERR, "RAID [%s] is not healthy (status %d, sync %u), refuse to grow it", info->szPath, info->status,
             info->sync.state);
    VLIBC_ERR_SET(VELMERR_SPACE_REFUSED);
    return false;
}

// Adds the partitions and grows the slot count by as many.
bool add_and_grow(const SPACE_ACTION_REQUEST *req, const SPACE_RAID_ACTION *a) {
    RaidInfoOwner info = raid_info(a->szRaidPath);
    if (!info || !ready_to_grow(info.get())) return false;
    // The partitions go in before the slot count rises, because md fills new slots from the spares
    // it already holds.
    if (VELMSpaceRaidAddDisk(req, a->szRaidPath, a->pPartitions) != 0) {
        VELM_LOG(LOG_ERR, "Failed to add disk into RAID: %s", a->szRaidPath);
        return false;
    }
    // The count passed is the number of partitions added, not the new total: a three-slot array
    // given two partitions gets 2 here, not 5.
    if (VELMRaidDevCountChange(a->szRaidPath, a->pPartitions->nItem) != 0) {
        VELM_LOG(LOG_ERR, "Failed to change disk count (%d) of RAID [%s]", a->pPartitions->nItem, a->szRaidPath);
        return false;
    }
    return true;
}

}  // namespace

// Serves both repairs, where the added partition fills a missing slot, and add_and_grow, which
// raises the slot count afterwards. It stops at the first partition that cannot be added; those
// before it stay in the array.
extern "C" int VELMSpaceRaidAddDisk(const SPACE_ACTION_REQUEST *pRequest, const char *szRaidPath,
                                    const VLIBCSzList *pPartitions) {
    if (!pRequest || !pRequest->pSpace || !szRaidPath || !pPartitions) {
        VELM_LOG(LOG_ERR, "bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    velm::SzListOwner disks(VLIBCSzListAlloc(256));
    if (!disks) {
        VELM_LOG(LOG_ERR, "Fail to allocate list");
        return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    }
    auto collect = [&disks](const VLIBCSzList *list) {
        for (int i = 0; list && i < list->nItem; ++i) VLIBCSzListPush(disks.addr(), VLIBCSzListGet(list, i));
    };
    // Disk groups take precedence: pDisks is read only when the request has no groups. These are
    // the disks of the whole request, not just those behind pPartitions.
    if (pRequest->pGroups) {
        for (const SPACE_DISK_GROUP *g = pRequest->pGroups; g; g = g->pNext) collect(g->pDisks);
    } else {
        collect(pRequest->pDisks);
    }
    for (int i = 0; i < pPartitions->nItem; ++i) {
        const char *part = VLIBCSzListGet(pPartitions, i);
        if (VELMRaidAdd(szRaidPath, part) != 0) {
            VELM_LOG(LOG_ERR, "Failed to add %s into %s", part, szRaidPath);
            return -1;
        }
    }
    SPACE_BLOCK_UPDATE update{pRequest->pSpace, nullptr, nullptr, nullptr, disks.get()};
    // A failed block update is only logged. The partitions have joined the array by now, so the
    // call still reports success.
    if (VELMSpaceBlockUpdate(&update) != 0) VELM_LOG(LOG_ERR, "Failed to update velm-block of %s", szRaidPath);
    return 0;
}

// Returns nothing, so a caller cannot learn of a failure except from the log;
// VELMSpaceExpandByCreateRaid goes on to expand the volume either way.
extern "C" void VELMSpaceExpandBlockSet(const char *szSpaceDevice, const char *szRaidPath,
                                        const VLIBCSzList *pPartitions) {
    if (!szSpaceDevice || !szRaidPath) return;
    SPACE_INFO *raw = nullptr;
    // The space is queried again by its device, since the record the creating caller holds was
    // passed in before the new array existed.
    if (VELMSpaceInfoGet(szSpaceDevice, &raw) < 1 || !raw) {
        VELMSpaceInfoFree(raw);
        VELM_LOG(LOG_ERR, "Failed to set velm block on space [%s]", szSpaceDevice);
        return;
    }
    SpaceInfoOwner space(raw);
    SpaceBlockOwner block(VELMSpaceBlockAlloc());
    velm::SzListOwner disks(VLIBCSzListAlloc(128));
    if (!block) {
        VELM_LOG(LOG_ERR, "Failed to alloc space block");
        return;
    }
    if (!disks) {
        VELM_LOG(LOG_ERR, "Failed to alloc list for RAID migrate");
        return;
    }
    SPACE_BLOCK_INIT init{};
    init.mode = SPACE_BLOCK_INIT_SPACE;
    init.pSpace = space.get();
    init.szRaidPath = const_cast<char *>(szRaidPath);
    if (VELMSpaceBlockInit(&init, block.get()) != 0 || VELMSpaceBlockSet(space.get(), block.get()) != 0)
        VELM_LOG(LOG_ERR, "Failed to set velm block on space [%s]", szSpaceDevice);
    for (int i = 0; pPartitions && i < pPartitions->nItem; ++i) {
        char disk[32];
        // The block is set on disks, while the plan lists partitions, so each partition path is
        // first reduced to its disk. One that cannot be reduced is left out.
        if (VELMDiskPartitionNumRemove(VLIBCSzListGet(pPartitions, i), disk, sizeof disk) == 0)
            VLIBCSzListPush(disks.addr(), disk);
    }
    if (VELMSpaceDiskBlockSet(disks.get(), block.get()) != 0) VELM_LOG(LOG_ERR, "Failed to set velm block");
}

// Builds the array, then hands its space upwards in the order LVM needs: physical volume, volume
// group, logical volume. The space must already have an array and a volume group, as the first
// supplies the metadata version and the second takes the new array in.
extern "C" int VELMSpaceExpandByCreateRaid(SPACE_INFO *pSpace, const char *szRaidPath, int level,
                                           const VLIBCSzList *pPartitions) {
    if (!pSpace || !szRaidPath || !pPartitions || !pSpace->pRaidList || !pSpace->pRaidList->pInfo || !pSpace->pVg) {
        VELM_LOG(LOG_ERR, "bad parameters type");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    const RAID_INFO *first = pSpace->pRaidList->pInfo;
    // The new array takes the metadata version of the space's first array, so the two match.
    int meta[2] = {first->metaMajor, first->metaMinor};
    RAID_CREATE_REQUEST create{};
    create.szDevice = const_cast<char *>(szRaidPath);
    create.pMetaVersion = meta;
    create.level = level;
    create.spares = 0;
    // Every partition becomes an active member: five partitions make a five-slot array with no
    // spares.
    create.raidDevices = pPartitions->nItem;
    create.size = 0;
    create.pMembers = const_cast<VLIBCSzList *>(pPartitions);
    create.resync = 1;
    if (VELMRaidCreate(&create) != 0) {
        VELM_LOG(LOG_ERR, "Failed to create RAID on '%s'. Device count=%d", szRaidPath, pPartitions->nItem);
        return -1;
    }
    const int active = VELMRaidCheckActive(szRaidPath);
    if (active != 1) {
        VELM_LOG(LOG_ERR, "Chech RAID [%s] state result is [%d], not active right after creation, stop it. (0x%X)",
                 szRaidPath, active, VLIBCErrGet());
        // Removal works on the array's info, so that is read first. If it cannot be read the array
        // is not removed, and the caller gets the same error either way.
        RAID_INFO *raw = nullptr;
        const int rc = VELMRaidInfoGet(szRaidPath, &raw);
        RaidInfoOwner info(raw);
        if (rc != 1) {
            VELM_LOG(LOG_ERR, "Get RAID [%s] info result is [%d], fail to get RAID info. (0x%X)", szRaidPath, rc,
                     VLIBCErrGet());
        } else if (VELMRaidRemove(info.get()) != 0) {
            VELM_LOG(LOG_ERR, "Fail to remove RAID [%s]. (0x%X)", szRaidPath, VLIBCErrGet());
        }
        return VLIBC_FAIL(VELMERR_OPERATION);
    }
    const char *vg = pSpace->pVg->szPath;
    if (VELMLvmPvCreate(szRaidPath) != 0) {
        VELM_LOG(LOG_ERR, "Failed to create pv on %s ", szRaidPath);
        return -1;
    }
    if (VELMLvmVgExpand(vg, szRaidPath) != 0) {
        VELM_LOG(LOG_ERR, "Failed to add %s into %s ", szRaidPath, vg);
        return -1;
    }
    VELMSpaceExpandBlockSet(pSpace->szDevice, szRaidPath, pPartitions);
    // A pool skips this step: its volume group has gained the room, but no logical volume is grown
    // here.
    if (pSpace->type != SPACE_TYPE_POOL && VELMLvmLvExpand(vg, "lv", 0) != 0) {
        VELM_LOG(LOG_ERR, "Failed to expand %s", vg);
        return -1;
    }
    return 0;
}

// Returns 0 once the arrays are grown and the map file is dumped, and -1 or a set error otherwise.
// Plans that were refused and plans that stopped both fail here, whereas VELMSpaceRaidActionDecide
// reports a stopped plan as 0.
extern "C" int VELMSpaceRaidActionExecute(const SPACE_ACTION_REQUEST *pRequest, SPACE_PARTITION *pPlan) {
    if (!pRequest || !pRequest->pSpace || !pPlan) {
        VELM_LOG(LOG_ERR, "bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    SPACE_INFO *space = pRequest->pSpace;
    const int redundancy = space->redundancy;
    if (redundancy != 1 && redundancy != 2) {
        VELM_LOG(LOG_ERR, "redundant disk count (%d) should be 1 or 2", redundancy);
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    const int mask = redundancy == 1 ? 1 : 3;
    SPACE_RAID_ACTION *raw = nullptr;
    // A plan that stopped on a problem is a failure, not an empty plan: the
    // new disks would join nothing while the caller heard of growth.
    if (velm::storage::space::raid_actions_plan(SPACE_TASK_EXPAND, space, pPlan, &raw) !=
        velm::storage::space::RaidPlanResult::Planned) {
        VELM_LOG(LOG_ERR, "Failed to decide partition");
        return -1;
    }
    // Takes ownership of the list; raw stays in use below as a plain view of it and must not be
    // freed.
    RaidActionOwner actions(raw);
    // The plan was made from a record that may be old: an array it grows
    // without repairing must still be healthy, or nothing is touched.
    for (const SPACE_RAID_ACTION *a = raw; a; a = a->pNext) {
        if (a->task != SPACE_TASK_EXPAND && a->task != SPACE_TASK_BASIC_TO_RAID1) continue;
        bool repaired = false;
        // An array due for repair is expected to be degraded now. With four slots, three members
        // in sync and two new disks, the plan holds a repair and an expand for one path; the
        // expand is skipped here and checked by add_and_grow after the rebuild.
        for (const SPACE_RAID_ACTION *r = raw; r && !repaired; r = r->pNext)
            repaired = r->task == SPACE_TASK_REPAIR && std::strcmp(r->szRaidPath, a->szRaidPath) == 0;
        if (repaired) continue;
        RaidInfoOwner info = raid_info(a->szRaidPath);
        if (!info || !ready_to_grow(info.get())) {
            VELM_LOG(LOG_ERR, "Failed to expand RAID [%s] by add disks", a->szRaidPath);
            return -1;
        }
    }
    // The last check before the passes below start changing arrays.
    if (!velm::storage::space::raid_action_members_free(raw)) return -1;
    velm::SzListOwner handled(VLIBCSzListAlloc(64));
    if (!handled) {
        VELM_LOG(LOG_ERR, "Failed to alloc RAID path list");
        return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    }
    Remapped remapped;

    // Repairs and conversions first: they change what the grows build on.
    for (SPACE_RAID_ACTION *a = raw; a; a = a->pNext) {
        // List order cannot be relied on, as each later action is inserted right behind the head.
        // Pushing repair X, expand X, repair Y, expand Y gives repair X, expand Y, repair Y,
        // expand X, with Y's expand ahead of its repair. Hence one pass per kind of task.
        switch (a->task) {
        case SPACE_TASK_BASIC_TO_RAID1:
            if (!add_and_grow(pRequest, a)) {
                VELM_LOG(LOG_ERR, "Failed to migrate Basic to RAID 1: [%s]", a->szRaidPath);
                return -1;
            }
            break;
        case SPACE_TASK_RAID1_TO_RAID5: {
            RaidInfoOwner info = raid_info(a->szRaidPath);
            // For a two-slot mirror with both members in sync this is the partition of its second
            // member; for a one-slot array it is that of a new disk.
            const char *part = VLIBCSzListGet(a->pPartitions, 0);
            SPACE_RAID1_TO_5 convert{space, info.get(), info ? info->pDisks : nullptr, const_cast<char *>(part),
                                     pRequest->progress};
            if (!info || !part || VELMSpaceMigrateRaid1To5(&convert) != 0) {
                VELM_LOG(LOG_ERR, "Failed to migrate '%s' from RAID 1 to RAID 5", a->szRaidPath);
                VELM_LOG(LOG_ERR, "Failed to migrate RAID 1 to RAID 5: [%s] with disk [%s]", a->szRaidPath,
                         part ? part : "");
                return -1;
            }
            // Drops the paths gathered so far, so the started report names this array and those
            // handled after it.
            VLIBCSzListClear(handled.get());
            break;
        }
        case SPACE_TASK_REPAIR:
            if (VELMSpaceRaidAddDisk(pRequest, a->szRaidPath, a->pPartitions) != 0) {
                VELM_LOG(LOG_ERR, "Failed to add disk into RAID: %s", a->szRaidPath);
                return -1;
            }
            break;
        // The continue moves on to the next action, so these paths stay out of the started report;
        // the growth pass deals with them.
        case SPACE_TASK_CREATE_RAID:
        case SPACE_TASK_EXPAND: continue;
        default: VELM_LOG(LOG_ERR, "unknown task: %d", a->task); continue;
        }
        VLIBCSzListPush(handled.addr(), a->szRaidPath);
    }
    SPACE_PROGRESS started{SPACE_STAGE_STARTED, handled.get(), space};
    if (pRequest->progress) pRequest->progress(&started);

    // These rebuilds must end before any growth, since ready_to_grow refuses an array that is
    // still syncing.
    for (const SPACE_RAID_ACTION *a = raw; a; a = a->pNext) {
        if (a->task != SPACE_TASK_REPAIR && a->task != SPACE_TASK_BASIC_TO_RAID1 && a->task != SPACE_TASK_RAID1_TO_RAID5)
            continue;
        if (VELMRaidRebuildWait(a->szRaidPath, mask) != 0) {
            VELM_LOG(LOG_ERR, "RAID '%s' rebuilding err. Stop waiting", a->szRaidPath);
            return -1;
        }
    }

    // The same list is refilled for the second report, so a progress callback must not keep the
    // pointer it was given.
    VLIBCSzListClear(handled.get());
    for (const SPACE_RAID_ACTION *a = raw; a; a = a->pNext) {
        if (a->task == SPACE_TASK_EXPAND) {
            if (!a->pPartitions || a->pPartitions->nItem == 0) {
                VELM_LOG(LOG_ERR, "bad parameters");
                return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
            }
            if (!add_and_grow(pRequest, a)) {
                VELM_LOG(LOG_ERR, "Failed to expand RAID [%s] by add disks", a->szRaidPath);
                return -1;
            }
        } else if (a->task == SPACE_TASK_CREATE_RAID) {
            const int minimum = velm::storage::space::hybrid_minimal_disks(redundancy);
            // The planner already leaves out entries with too few disks; this repeats the limit
            // just before an array is created.
            if (a->pPartitions->nItem < minimum) {
                VELM_LOG(LOG_ERR, "Partition counts should >= %d", minimum);
                VELM_LOG(LOG_ERR, "Failed to create RAID 5 to expand");
                return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
            }
            // The path the plan gave this creation, so that two creations
            // never meet on one free path.
            if (VELMSpaceExpandByCreateRaid(space, a->szRaidPath, a->level, a->pPartitions) != 0) {
                VELM_LOG(LOG_ERR, "Failed to create RAID 5 to expand");
                return -1;
            }
        } else {
            continue;
        }
        // Reached only by arrays just grown or created. Remapping stays on through the final wait,
        // until the function returns.
        remapped.on(a->szRaidPath);
        VLIBCSzListPush(handled.addr(), a->szRaidPath);
    }
    SPACE_PROGRESS done{SPACE_STAGE_ARRAYS_DONE, handled.get(), space};
    if (pRequest->progress) pRequest->progress(&done);

    if (VELMSpaceMapFileDump() < 0) {
        VELM_LOG(LOG_ERR, "Failed to dump map file for space: '%s' ", space->szDevice);
        return -1;
    }
    VELM_LOG(LOG_ERR, "[Info] Success Dump map file");

    for (const SPACE_RAID_ACTION *a = raw; a; a = a->pNext) {
        if (a->task != SPACE_TASK_CREATE_RAID && a->task != SPACE_TASK_EXPAND) continue;
        // The growth is in place by now, so a failed wait is logged and ends the waiting for the
        // remaining arrays, but the call still returns 0.
        if (VELMRaidRebuildWait(a->szRaidPath, mask) != 0) {
            VELM_LOG(LOG_ERR, "RAID '%s' rebuilding err. Stop waiting", a->szRaidPath);
            break;
        }
    }
    return 0;
}
