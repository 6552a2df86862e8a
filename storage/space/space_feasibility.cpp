/*
 * Decides whether a storage space can take a task with the disks offered, changing neither. The
 * action check at the end is the entry that picks a route: disks offered in groups, each for a
 * target, or one list for the whole space. The list route asks in turn about the state of the
 * space, other uses of the disks, their size, whether the task is possible and how many disks it
 * takes, and stops at the first refusal. Disk counts travel in a SPACE_DISK_LIMIT, which the task
 * checks fill and the list is then held against. A disk whose use cannot be told is refused like
 * one in use.
 */
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/diag.h"
#include "common/owners.h"
#include "storage/space/internal.h"
#include "velm/storage/disk.h"
#include "velm/storage/partition.h"
#include "velm/storage/space_block.h"
#include "velm/storage/space_hybrid.h"

VELM_SOURCE_NAME("space_feasibility");

namespace {

using velm::storage::SpaceInfoOwner;
using velm::storage::space::has_array;
using velm::storage::space::is_system_array;
using velm::storage::space::partition_superblock_find;

constexpr int kAny = SPACE_DISK_COUNT_ANY;

int in_sync(const RAID_INFO *raid) { return VELMRaidDiskCount(raid->pDisks, RAID_DISK_IN_SYNC); }

// Either source is enough: the array's own spare counter or a member listed in the spare state.
bool has_spare(const RAID_INFO *raid) {
    return raid->spareDisks > 0 || VELMRaidDiskCount(raid->pDisks, RAID_DISK_SPARE) > 0;
}

// One member in error or being rebuilt makes the whole array busy, and VELMSpaceIsRaidCanDo then
// refuses every task on it, repair included.
bool busy_member(const RAID_INFO *raid) {
    for (const RAID_DISK *d = raid->pDisks; d; d = d->pNext)
        if (d->state & (RAID_DISK_ERROR | RAID_DISK_REBUILDING)) return true;
    return false;
}

// A null limit means the caller wants only the yes or no, as the mixed case of VELMSpaceCanDo does
// when it replaces the array's limit with its own.
void answer(SPACE_DISK_LIMIT *limit, int max, int min, uint64_t size) {
    if (!limit) return;
    limit->maxDisks = max;
    limit->minDisks = min;
    limit->minSize = size;
}

bool space_busy(const SPACE_INFO *s) { return VELMSpaceIsBusy(s) != 0; }

// The first array of the space that can take the task, with its answer.
int first_array_can(int task, const SPACE_INFO *space, SPACE_DISK_LIMIT *limit) {
    // List order decides: the limit is that of the first array that accepts, not a sum or a
    // maximum, and later arrays are not asked. An array that refuses leaves the limit untouched.
    for (const RAID_LIST *n = space->pRaidList; n; n = n->pNext)
        if (n->pInfo && VELMSpaceIsRaidCanDo(task, n->pInfo, limit) == 1) return 1;
    return 0;
}

}  // namespace

// Returns 1 when this one array can take the task, and only then fills pLimit with the number of
// disks to add and the smallest size each may have. The checks before the switch hold for all
// tasks; each case then sets its own condition and bounds.
extern "C" int VELMSpaceIsRaidCanDo(int task, const RAID_INFO *pRaid, SPACE_DISK_LIMIT *pLimit) {
    if (!pRaid) return 0;
    if (pRaid->sync.state != RAID_SYNC_NONE || busy_member(pRaid)) return 0;
    const bool degraded = pRaid->status == RAID_STATUS_DEGRADED;
    const bool normal = pRaid->status == RAID_STATUS_NORMAL;
    // Repair is the one task a degraded array may take; the cases below that do not test for a
    // normal status rely on this line to keep degraded arrays out.
    if (task != SPACE_TASK_REPAIR && degraded) return 0;
    const int level = pRaid->level;
    const int slots = pRaid->raidDisks;
    int max = 0, min = 0;
    bool ok = false;
    switch (task) {
    case SPACE_TASK_REPAIR:
        ok = degraded && in_sync(pRaid) < slots;
        // One disk for each slot without an in-sync member: 4 slots with 3 in sync take at most 1.
        max = slots - in_sync(pRaid);
        min = 1;
        break;
    case SPACE_TASK_EXPAND:
        ok = normal && (level == RAID_LEVEL_RAID5 || level == RAID_LEVEL_RAID6 || level == RAID_LEVEL_LINEAR);
        max = kAny, min = 1;
        break;
    // Sets no bounds, so both stay 0 and VELMSpaceDiskCheckLimit would refuse any disk it counts;
    // task 21 below does the same.
    case SPACE_TASK_6:
        ok = normal && (level == RAID_LEVEL_RAID1 || level == RAID_LEVEL_RAID5 || level == RAID_LEVEL_RAID6);
        break;
    case SPACE_TASK_BASIC_TO_RAID1:
        ok = level == RAID_LEVEL_RAID1 && slots == 1;
        // One disk is there already, so 3 more reach the limit of 4 that VELMSpaceRaidDiskLimitGet
        // gives for RAID1.
        max = 3, min = 1;
        break;
    case SPACE_TASK_RAID1_TO_RAID5:
        ok = level == RAID_LEVEL_RAID1;
        // Brings the array to the three disks RAID5 needs: 1 slot asks for 2 more, 2 slots ask for
        // 1, and 3 slots or more ask for none.
        max = kAny, min = slots <= 2 ? 3 - slots : 0;
        break;
    case SPACE_TASK_9:
        ok = level == RAID_LEVEL_RAID5;
        // A spare already in the array stands for the one disk that is otherwise required.
        max = kAny, min = has_spare(pRaid) ? 0 : 1;
        break;
    case SPACE_TASK_10:
        ok = level == RAID_LEVEL_RAID1 && (slots == 2 || slots == 3);
        // Tops up to four disks: 2 slots take 1 or 2 more, 3 slots take exactly 1.
        max = 4 - slots, min = 1;
        break;
    case SPACE_TASK_11:
        // From RAID1 the total must reach four, so 1 slot asks for 3 disks and 3 slots ask for 1.
        // From RAID5 exactly one disk is taken, and an array that has a spare is refused.
        if (level == RAID_LEVEL_RAID1) {
            ok = true;
            max = kAny, min = 4 - slots;
        } else if (level == RAID_LEVEL_RAID5 && !has_spare(pRaid)) {
            ok = true;
            max = 1, min = 1;
        }
        break;
    case SPACE_TASK_21:
        ok = normal && (level == RAID_LEVEL_RAID5 || level == RAID_LEVEL_RAID6);
        break;
    default:
        VELM_LOG(LOG_ERR, "Bad parameters: task: %d", task);
        return 0;
    }
    if (!ok) return 0;
    answer(pLimit, max, min, pRaid->usedDevSize);
    return 1;
}

// Gives the total number of disks a level allows, not the number to add. A maximum of -1 is no
// ceiling, since VELMSpaceDiskCheckLimit skips negative bounds. minSize is not written, so the
// caller must zero the limit first or a stray size would filter the disks.
extern "C" int VELMSpaceRaidDiskLimitGet(int level, SPACE_DISK_LIMIT *pLimit) {
    if (!pLimit) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    switch (level) {
    case RAID_LEVEL_RAID0:
    case RAID_LEVEL_LINEAR: pLimit->minDisks = 2, pLimit->maxDisks = -1; break;
    case RAID_LEVEL_RAID1: pLimit->minDisks = 1, pLimit->maxDisks = 4; break;
    case RAID_LEVEL_RAID5: pLimit->minDisks = 3, pLimit->maxDisks = -1; break;
    case RAID_LEVEL_RAID6:
    case RAID_LEVEL_RAID10: pLimit->minDisks = 4, pLimit->maxDisks = -1; break;
    default: pLimit->minDisks = 0, pLimit->maxDisks = -1; break;
    }
    return 0;
}

// Answers for a whole space: 1 when it can take the task, 0 when it cannot, and an error for a
// null space. The kind of device decides whether the limit comes from a single array or is worked
// out over all of them.
extern "C" int VELMSpaceCanDo(int task, const SPACE_INFO *pSpace, SPACE_DISK_LIMIT *pLimit) {
    if (!pSpace) {
        VELM_LOG(LOG_ERR, "Bad parameters for task: %d", task);
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    const int flags = pSpace->status.flags;
    const bool arrays = pSpace->pRaidList && pSpace->pRaidList->pInfo;
    switch (pSpace->deviceKind) {
    case SPACE_DEVICE_HYBRID: {
        if (space_busy(pSpace)) return 0;
        if (task == SPACE_TASK_3) return 1;
        if (task == SPACE_TASK_REPAIR) {
            if (!(flags & SPACE_FLAG_DEGRADED)) return 0;
            int most = 0;
            // The largest shortfall is taken, not the sum, because one disk of a hybrid space can
            // carry partitions of several arrays. Arrays short of 1, 1 and 2 members give at most
            // 2 disks, as one new disk can serve more than one of them.
            for (const RAID_LIST *n = pSpace->pRaidList; n; n = n->pNext)
                if (n->pInfo) most = std::max(most, n->pInfo->raidDisks - in_sync(n->pInfo));
            answer(pLimit, most, 1, 0);
            return 1;
        }
        if (task == SPACE_TASK_EXPAND) {
            if (flags != 0) return 0;
            // The size of 0 turns off the size filter in VELMSpaceDiskCheckLimit; for a growth,
            // VELMSpaceDiskIsSizeEnoughForAction has judged the sizes before this limit is used.
            answer(pLimit, kAny, 1, 0);
            return 1;
        }
        if (task == SPACE_TASK_21) return flags == 0 ? first_array_can(task, pSpace, pLimit) : 0;
        return 0;
    }
    case SPACE_DEVICE_NORMAL:
    case SPACE_DEVICE_LARGE:
        if (!arrays || space_busy(pSpace)) return 0;
        // Repair wants the degraded flag and no other, while the hybrid case above only wants that
        // bit set. Other tasks want no flag at all.
        if (task == SPACE_TASK_REPAIR ? flags != SPACE_FLAG_DEGRADED : flags != 0) return 0;
        return first_array_can(task, pSpace, pLimit);
    case SPACE_DEVICE_MIXED: {
        if (task == SPACE_TASK_EXPAND || task == SPACE_TASK_6) {
            // One willing array is enough. Its own limit is dropped, because the bounds given
            // below are for the space as a whole.
            if (flags != 0 || !first_array_can(task, pSpace, nullptr)) return 0;
            answer(pLimit, kAny, task == SPACE_TASK_EXPAND ? 1 : kAny, 0);
            return 1;
        }
        if (task == SPACE_TASK_REPAIR) {
            if (space_busy(pSpace)) return 0;
            int sum = 0;
            bool any = false;
            for (const RAID_LIST *n = pSpace->pRaidList; n; n = n->pNext) {
                SPACE_DISK_LIMIT one{};
                if (!n->pInfo || VELMSpaceIsRaidCanDo(task, n->pInfo, &one) != 1) continue;
                any = true;
                // Shortfalls add up here, unlike in a hybrid space: repairable arrays short of 1
                // and 2 members give at most 3 disks. Arrays that refuse the repair add nothing.
                sum += one.maxDisks;
            }
            if (!any) return 0;
            answer(pLimit, sum, 1, 0);
            return 1;
        }
        return 0;
    }
    case SPACE_DEVICE_MULTI:
        if (!arrays || space_busy(pSpace)) return 0;
        if (task == SPACE_TASK_REPAIR && flags != SPACE_FLAG_DEGRADED) return 0;
        if ((task == SPACE_TASK_EXPAND || task == SPACE_TASK_21) && flags != 0) return 0;
        if (task != SPACE_TASK_REPAIR && task != SPACE_TASK_EXPAND && task != SPACE_TASK_21 && task != SPACE_TASK_6)
            return 0;
        return first_array_can(task, pSpace, pLimit);
    default: return 0;
    }
}

// Counts the disks that are large enough and holds that count against the bounds; 0 means it fits.
// A null list counts as no disks, which passes only if the minimum allows it.
extern "C" int VELMSpaceDiskCheckLimit(const VLIBCSzList *pDisks, const SPACE_DISK_LIMIT *pLimit) {
    if (!pLimit) {
        VELM_LOG(LOG_ERR, "bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    int count = 0;
    for (int i = 0; pDisks && i < pDisks->nItem; ++i) {
        const char *disk = VLIBCSzListGet(pDisks, i);
        uint64_t sectors = 0;
        // A disk whose size cannot be read is left out of the count, as is one below minSize, so
        // either can make the list fall short of the minimum.
        if (VELMDiskSizeGet(disk, &sectors) != 1) {
            VELM_LOG(LOG_ERR, "Failed to get disk information '%s'", disk);
            continue;
        }
        // Limits are bytes, disk sizes sectors.
        if (pLimit->minSize == 0 || sectors * 512 >= pLimit->minSize) ++count;
    }
    // A negative bound is no bound, on this side and on the maximum below.
    if (pLimit->minDisks >= 0 && count < pLimit->minDisks) {
        VELM_LOG(LOG_ERR, "Disks is not enough for building : diskCount=%d, minimal: %d", count, pLimit->minDisks);
        return -1;
    }
    if (pLimit->maxDisks >= 0 && count > pLimit->maxDisks) {
        VELM_LOG(LOG_ERR, "Disks count is too much for building : diskCount=%d, maximal: %d", count, pLimit->maxDisks);
        return -1;
    }
    return 0;
}

namespace {

// A record on the grown space's own arrays (the space itself, or a volume
// of it when it is a pool).
bool on_same_arrays(const SPACE_INFO *record, const SPACE_INFO *space) {
    // Needed for a record that lists no arrays: the loop finds nothing foreign in it, yet it must
    // not pass as part of the grown space.
    bool any = false;
    for (const RAID_LIST *n = record->pRaidList; n; n = n->pNext) {
        if (!n->pInfo) continue;
        if (!has_array(space, n->pInfo->szPath)) return false;
        any = true;
    }
    return any;
}

// True when a working member of one of the space's arrays lies on the disk.
bool serves(const SPACE_INFO *space, const char *disk) {
    // Failed members do not count, so a disk on which the space has only those goes through the
    // full in-use check like a new one. Paths are compared as text: the disk must be spelled the
    // way VELMDiskPartitionNumRemove writes it.
    for (const RAID_LIST *n = space->pRaidList; n; n = n->pNext) {
        for (const RAID_DISK *d = n->pInfo ? n->pInfo->pDisks : nullptr; d; d = d->pNext) {
            char on[32];
            if (velm::storage::space::member_works(d) && VELMDiskPartitionNumRemove(d->szName, on, sizeof on) == 0 &&
                std::strcmp(on, disk) == 0)
                return true;
        }
    }
    return false;
}

// Whether a disk that serves the grown space holds anything else: a part of
// another space, a member of a running array outside the space, or a
// partition with the superblock of another array (the system arrays
// aside). 1 yes, 0 no, -1 when that cannot be told.
int holds_other(const char *disk, const SPACE_INFO *space, SPACE_INFO *spaces, const RAID_LIST *running,
                const std::vector<std::string> &unknown, const std::vector<std::string> &uuids) {
    SPACE_FILTER filter{};
    filter.szDisk = const_cast<char *>(disk);
    // Each search resumes after the last record found, so every record on this disk is looked at
    // until one lies on arrays outside the grown space.
    for (SPACE_INFO *s = spaces, *found = nullptr; s && VELMSpaceInfoSearch(s, &filter, &found) == 1; s = found->pNext)
        if (!on_same_arrays(found, space)) return 1;
    for (const RAID_LIST *n = running; n; n = n->pNext) {
        if (!n->pInfo || is_system_array(n->pInfo->szPath) || has_array(space, n->pInfo->szPath)) continue;
        if (VELMRaidDiskListSearch(n->pInfo->pDisks, disk, nullptr) == 1) return 1;
    }
    // Arrays of the grown space itself are taken out first: one of them that cannot be read is no
    // sign of another owner.
    std::vector<std::string> others;
    for (const std::string &path : unknown)
        if (!has_array(space, path.c_str())) others.push_back(path);
    if (velm::storage::space::may_serve_unknown(disk, others) != 0) return -1;
    // The searches above see only listed spaces and running arrays; the superblocks also tell of
    // arrays that did not start. Returning false lets the search go on to the next partition,
    // returning true ends it with the disk in use.
    return partition_superblock_find(disk, [&](const char *partition, const RAID_SUPERBLOCK &sb) {
        if (velm::storage::space::is_system_superblock(disk, partition, sb) ||
            std::find(uuids.begin(), uuids.end(), sb.szUuid) != uuids.end())
            return false;
        VELM_LOG(LOG_ERR, "%s holds RAID %s of no array of %s", partition, sb.szMdPath, space->szDevice);
        return true;
    });
}

// Disks in use, where a hybrid space's own disks do not count against its
// growth: a growth cut short (the power gone after a first array took the
// added disk) is run again with the same disk, whose partitions the
// preparation then keeps. Such a disk must hold nothing but the space's
// arrays and free partitions. 1 a disk is in use, 0 none, -1 unknown.
int in_use_by_other(const VLIBCSzList *disks, const SPACE_INFO *space) {
    if (space->deviceKind != SPACE_DEVICE_HYBRID) return VELMSpaceDiskIsInUse(disks);
    velm::SzListOwner others(VLIBCSzListAlloc(128));
    std::vector<std::string> own;
    if (!others) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    for (int i = 0; i < disks->nItem; ++i) {
        const char *disk = VLIBCSzListGet(disks, i);
        // Splits the list in two. Disks that already serve the space would fail the ordinary check
        // merely for being its members, so they go to holds_other instead; the rest must pass
        // VELMSpaceDiskIsInUse in full.
        if (serves(space, disk)) {
            own.emplace_back(disk);
        } else if (VLIBCSzListPush(others.addr(), disk) < 0) {
            return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
        }
    }
    if (others->nItem > 0) {
        const int rc = VELMSpaceDiskIsInUse(others.get());
        if (rc != 0) return rc;
    }
    if (own.empty()) return 0;
    SpaceInfoOwner spaces;
    if (!velm::storage::space::spaces_on_disks(spaces)) return -1;
    velm::storage::RaidListOwner running;
    std::vector<std::string> unknown;
    if (!velm::storage::space::running_arrays(running, unknown)) return -1;
    std::vector<std::string> uuids;
    for (const RAID_LIST *n = space->pRaidList; n; n = n->pNext) {
        char uuid[64] = "";
        if (!n->pInfo) continue;
        // Every array needs its UUID here. With one left out, holds_other would take the space's
        // own partitions for those of another array, so the answer is unknown instead.
        if (VELMRaidUuidGet(n->pInfo->szPath, uuid, sizeof uuid) != 1) {
            VELM_LOG(LOG_ERR, "Failed to get RAID uuid [%s]: the disks in use are unknown", n->pInfo->szPath);
            return -1;
        }
        uuids.emplace_back(uuid);
    }
    for (const std::string &disk : own) {
        const int rc = holds_other(disk.c_str(), space, spaces.get(), running.get(), unknown, uuids);
        if (rc != 0) return rc;
    }
    return 0;
}

// The member's disk and partition number; false when it does not parse.
bool member_place(const char *member, std::string &disk, int &partNo) {
    // Writes the outputs only after both calls succeed, so on false the caller keeps its own
    // values.
    DISK_PATH_INFO info{};
    char path[32];
    if (VELMDiskPathParse(member, &info) != 0 || VELMDiskPartitionNumRemove(member, path, sizeof path) != 0) return false;
    disk = path;
    partNo = info.partition;
    return true;
}

// Looks at members in any state, unlike serves, because hybrid_minimum asks it about the disk of a
// failed member.
bool holds_disk(const RAID_INFO *raid, const std::string &disk) {
    for (const RAID_DISK *d = raid->pDisks; d; d = d->pNext) {
        std::string on;
        int n = 0;
        if (member_place(d->szName, on, n) && on == disk) return true;
    }
    return false;
}

// The end of the highest data partition of the arrays that a replacement
// disk must match, in bytes; false after logging when it cannot be told. It
// is read on a working member's disk: a dead disk's members stay listed as
// faulty, and a table that cannot be read gives no size at all, not 0 (any
// disk would pass).
bool hybrid_minimum(const SPACE_INFO *space, uint64_t &bytes) {
    std::vector<const RAID_INFO *> arrays;
    for (const RAID_LIST *n = space->pRaidList; n; n = n->pNext)
        if (n->pInfo) arrays.push_back(n->pInfo);
    // Only a degraded space narrows the list of arrays. If the narrowing fails or finds nothing,
    // all arrays stay in and the highest partition of the whole space sets the size.
    if (space->status.flags & SPACE_FLAG_DEGRADED) {
        velm::SzListOwner disks(VLIBCSzListAlloc(512));
        if (!disks) {
            VELM_LOG(LOG_ERR, "Failed to alloc space disks, errno=0x%X", VLIBCErrGet());
        } else if (VELMSpaceDiskEnum(space, disks.addr()) < 0) {
            VELM_LOG(LOG_ERR, "Failed to enum disk of space [%s]", space->szDevice);
        } else {
            // A failed member's disk: the arrays that had a partition on it.
            std::vector<const RAID_INFO *> chosen;
            // The first faulty member found settles the disk, and the loops then stop looking.
            // With arrays on partitions 5, 6 and 7 and a failed disk that held only 5 and 6, the
            // first two are chosen, so the replacement need not reach the end of partition 7.
            for (const RAID_INFO *r : arrays) {
                if (r->status != RAID_STATUS_DEGRADED) continue;
                for (const RAID_DISK *d = r->pDisks; d && chosen.empty(); d = d->pNext) {
                    std::string disk;
                    int n = 0;
                    if (!(d->state & RAID_DISK_FAULTY) || !member_place(d->szName, disk, n)) continue;
                    for (const RAID_INFO *other : arrays)
                        if (holds_disk(other, disk)) chosen.push_back(other);
                }
            }
            // A lost member may no longer be listed at all, which leaves no disk to go by; the
            // degraded arrays themselves are then used.
            if (chosen.empty())
                for (const RAID_INFO *r : arrays)
                    if (r->status == RAID_STATUS_DEGRADED) chosen.push_back(r);
            if (!chosen.empty()) arrays = chosen;
        }
    }
    // The array on the highest partition number; any member tells the number.
    int max_part = 0;
    const RAID_INFO *reference = nullptr;
    for (const RAID_INFO *r : arrays) {
        for (const RAID_DISK *d = r->pDisks; d; d = d->pNext) {
            std::string disk;
            int n = 0;
            if (!member_place(d->szName, disk, n)) {
                VELM_LOG(LOG_ERR, "Bad disk path [%s]", d->szName);
                continue;
            }
            // The first array to reach the highest number stays the reference. A member with
            // partition number 0 never becomes one, and a space with only such members ends in the
            // error below.
            if (n > max_part) max_part = n, reference = r;
        }
    }
    if (max_part <= 0 || !reference) {
        VELM_LOG(LOG_ERR, "Failed to get max partition num of space [%s], maxPartNo=%d", space->szDevice, max_part);
        VLIBC_ERR_SET(VELMERR_NO_DEVICE);
        return false;
    }
    velm::storage::space::MemberPartition part;
    if (!velm::storage::space::array_partition(reference, part)) {
        VELM_LOG(LOG_ERR, "Failed to get partition info of [%s], maxPartNo=%d", reference->szPath, max_part);
        VLIBC_ERR_SET(VELMERR_NO_DEVICE);
        return false;
    }
    // The end of the partition counts, not its size, since the disk must also hold all that lies
    // before it. A start of 1000 and a size of 9000 sectors give 10000 * 512 = 5120000 bytes.
    bytes = (part.start + part.size) * 512;
    return true;
}

}  // namespace

// Gives in bytes the smallest disk the space can use; 0 means that any size will do. An SSD cache
// is told by its type before the device kind is looked at.
extern "C" int VELMSpaceMinimalDiskSizeGet(const SPACE_MIN_SIZE_QUERY *pQuery, uint64_t *pSize) {
    if (!pQuery || !pQuery->pSpace || !pSize) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    const SPACE_INFO *space = pQuery->pSpace;
    const RAID_INFO *first = space->pRaidList ? space->pRaidList->pInfo : nullptr;
    if (space->type == SPACE_TYPE_SSD_CACHE) {
        if (!first) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
        // The cache partition begins 256 sectors into the disk.
        *pSize = first->usedDevSize + VELMRaidReservedSizeGet() + 256 * 512;
        return 0;
    }
    switch (space->deviceKind) {
    case SPACE_DEVICE_HYBRID: return hybrid_minimum(space, *pSize) ? 0 : -1;
    case SPACE_DEVICE_DISK: *pSize = 0; return 0;
    case SPACE_DEVICE_NORMAL:
    case SPACE_DEVICE_LARGE:
    case SPACE_DEVICE_MIXED:
    case SPACE_DEVICE_MULTI: {
        // 0 also stands for "no array seen yet", which works because arrays with a used size of 0
        // are skipped. It is also the answer when no array matches.
        uint64_t least = 0;
        for (const RAID_LIST *n = space->pRaidList; n; n = n->pNext) {
            const RAID_INFO *r = n->pInfo;
            if (!r || r->usedDevSize == 0) continue;
            // With a path in the query only that array counts; without one, all of them do.
            if (pQuery->szRaidPath && std::strcmp(pQuery->szRaidPath, r->szPath) != 0) continue;
            uint64_t need = r->usedDevSize + VELMRaidReservedSizeGet();
            // For these arrays the space reserved by the partition layout comes on top; it is
            // counted in sectors, hence the 512.
            if (r->mdNum <= 99) {
                SPACE_RESERVED_QUERY q{SPACE_RESERVED_LAYOUT, 0, &pQuery->layout};
                need += VELMSpaceDiskReservedSizeGet(&q) * 512;
            }
            // The smallest need wins: arrays needing 500 and 300 give 300, so a disk that passes
            // is large enough for at least one array, not necessarily for each.
            if (least == 0 || need < least) least = need;
        }
        *pSize = least;
        return 0;
    }
    default:
        VELM_LOG(LOG_DEBUG, "unsupport space type: %d", space->deviceKind);
        *pSize = 0;
        return 0;
    }
}

// 0 means that all disks are large enough, 1 that at least one is too small; other values are
// failures. Callers must compare with 0 and not read the result as a yes.
extern "C" int VELMSpaceDiskIsSizeEnoughForAction(int task, const SPACE_INFO *pSpace, const VLIBCSzList *pDisks) {
    if (!pSpace || !pDisks) {
        VELM_LOG(LOG_ERR, "bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    int layout = 0;
    if (VELMPartitionLayoutGet(&layout) < 0) {
        VELM_LOG(LOG_ERR, "Failed to get partition layout");
        return -1;
    }
    uint64_t minimum = 0;
    SPACE_MIN_SIZE_QUERY q{const_cast<SPACE_INFO *>(pSpace), nullptr, layout};
    if (VELMSpaceMinimalDiskSizeGet(&q, &minimum) < 0) {
        VELM_LOG(LOG_ERR, "Failed to get minial disk size of space: [%s]", pSpace->szDevice);
        return -1;
    }
    // A disk the size of one already in a hybrid space takes the same
    // partitions, whatever the arithmetic of the minimum says.
    std::vector<uint64_t> held;
    if (pSpace->deviceKind == SPACE_DEVICE_HYBRID && task == SPACE_TASK_EXPAND) {
        velm::SzListOwner current(VLIBCSzListAlloc(512));
        if (!current) {
            VELM_LOG(LOG_ERR, "Failed to alloc list");
            return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
        }
        if (VELMSpaceDiskEnum(pSpace, current.addr()) < 0) {
            VELM_LOG(LOG_ERR, "Failed to get space disks");
            return -1;
        }
        for (int i = 0; i < current->nItem; ++i) {
            uint64_t sectors = 0;
            // A current disk that cannot be measured is only left out; new disks of its size are
            // then judged by the minimum alone.
            if (VELMDiskSizeGet(VLIBCSzListGet(current.get(), i), &sectors) == 1) held.push_back(sectors);
        }
    }
    int result = 0;
    for (int i = 0; i < pDisks->nItem; ++i) {
        const char *disk = VLIBCSzListGet(pDisks, i);
        uint64_t sectors = 0;
        if (VELMDiskSizeGet(disk, &sectors) != 1) {
            VELM_LOG(LOG_ERR, "Failed to get disk size: [%s]", disk);
            return VLIBC_FAIL(VELMERR_NO_DEVICE);
        }
        // Only an exact match in sectors is exempt; a disk one sector smaller must meet the
        // minimum.
        if (std::find(held.begin(), held.end(), sectors) != held.end()) continue;
        // The loop goes on after a disk that is too small, so that a later one that cannot be read
        // is still reported as a failure.
        if (sectors * 512 < minimum) result = 1;
    }
    return result;
}

// Returns 1 when the growth may start and 0 otherwise, bad parameters included. Nothing but
// reading happens here, so a refusal leaves the space and the disks as they were.
extern "C" int VELMSpaceExpandCheck(int task, const SPACE_ACTION_REQUEST *pRequest) {
    if (!pRequest || !pRequest->pSpace || !pRequest->pDisks || pRequest->pDisks->nItem <= 0) {
        VELM_LOG(LOG_ERR, "bad parameters");
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }
    // A space missing an array (one that did not start, or whose state
    // cannot be read) would be planned as if the missing part were free
    // room, and a new array made over its data.
    if (pRequest->pSpace->status.flags & (SPACE_FLAG_CRASHED | SPACE_FLAG_VG_ABNORMAL)) {
        VLIBC_ERR_SET(VELMERR_SPACE_REFUSED);
        VELM_LOG(LOG_ERR, "stop expanding space '%s': an array of it does not run or cannot be read",
                 pRequest->pSpace->szDevice);
        return 0;
    }
    // The execution refuses to reshape an array that resyncs: refused here,
    // before the new disks are prepared and joined to the system arrays.
    if (pRequest->pSpace->status.state == SPACE_STATE_SYNCING) {
        VLIBC_ERR_SET(VELMERR_SPACE_REFUSED);
        VELM_LOG(LOG_ERR, "stop expanding space '%s': an array of it resyncs", pRequest->pSpace->szDevice);
        return 0;
    }
    // Any value but 0 refuses, so the -1 for an unknown state weighs the same as a disk in use.
    if (in_use_by_other(pRequest->pDisks, pRequest->pSpace) != 0) {
        VLIBC_ERR_SET(VELMERR_SPACE_REFUSED);
        VELM_LOG(LOG_ERR, "stop expanding space, because 1 of disk is in used.");
        return 0;
    }
    if (VELMSpaceDiskIsSizeEnoughForAction(task, pRequest->pSpace, pRequest->pDisks) != 0) {
        VELM_LOG(LOG_ERR, "disk size is not enough.");
        return 0;
    }
    SPACE_DISK_LIMIT limit{};
    // Must come before the count check: it fills the limit, and the zeroed one would refuse every
    // disk because its maximum is 0.
    if (VELMSpaceCanDo(task, pRequest->pSpace, &limit) != 1) {
        VLIBC_ERR_SET(VELMERR_NOT_SUPPORTED);
        return 0;
    }
    if (VELMSpaceDiskCheckLimit(pRequest->pDisks, &limit) != 0) {
        VELM_LOG(LOG_ERR, "disk count is not enough.");
        return 0;
    }
    return 1;
}

// Checks each group of disks against its own target and returns 0 at the first that fails. A
// request without groups passes, as there is nothing to hold against the space.
extern "C" int VELMSpaceRepairCheck(int task, const SPACE_ACTION_REQUEST *pRequest) {
    if (!pRequest || !pRequest->pSpace) {
        VELM_LOG(LOG_ERR, "bad parameters");
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }
    const SPACE_INFO *space = pRequest->pSpace;
    for (const SPACE_DISK_GROUP *g = pRequest->pGroups; g; g = g->pNext) {
        if (!g->pDisks || !g->pTarget) continue;
        // No exception for the space's own disks here, unlike in the expansion check: a disk that
        // is still part of any space stops the repair.
        if (VELMSpaceDiskIsInUse(g->pDisks) != 0) {
            VELM_LOG(LOG_ERR, "stop repairing space, because 1 of disk is in used.");
            return 0;
        }
        SPACE_DISK_LIMIT limit{};
        // A group for the whole space is measured by the total its RAID level allows, taken from
        // the first array. The limit's size stays 0, so only the number of disks is tested.
        if (g->pTarget->wholeSpace) {
            const RAID_INFO *first = space->pRaidList ? space->pRaidList->pInfo : nullptr;
            VELMSpaceRaidDiskLimitGet(first ? first->level : 0, &limit);
            if (VELMSpaceDiskCheckLimit(g->pDisks, &limit) != 0) {
                VELM_LOG(LOG_ERR, "disk count does not meet specification.");
                return 0;
            }
            continue;
        }
        const RAID_INFO *target = nullptr;
        for (const RAID_LIST *n = space->pRaidList; n && !target; n = n->pNext)
            if (n->pInfo && std::strcmp(n->pInfo->szPath, g->pTarget->szRaidPath) == 0) target = n->pInfo;
        if (!target) continue;
        // Fills the limit from the target array, its used size included. For a repair with 4 slots
        // and 3 in sync, a group of two large enough disks passes here but fails the count check
        // below.
        if (VELMSpaceIsRaidCanDo(task, target, &limit) != 1) {
            VELM_LOG(LOG_ERR, "RAID [%s] can NOT be [%d]", target->szPath, task);
            return 0;
        }
        if (VELMSpaceDiskCheckLimit(g->pDisks, &limit) != 0) {
            VELM_LOG(LOG_ERR, "disk size or count is not enough.");
            return 0;
        }
    }
    return 1;
}

extern "C" int VELMSpaceActionCheck(int task, const SPACE_ACTION_REQUEST *pRequest) {
    if (!pRequest || !pRequest->pSpace) {
        VELM_LOG(LOG_ERR, "bad parameters");
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }
    // The form of the request and the device kind choose the route, not the task. The grouped
    // check can therefore get tasks other than repair, and hands the number on to
    // VELMSpaceIsRaidCanDo.
    const int kind = pRequest->pSpace->deviceKind;
    if ((kind == SPACE_DEVICE_NORMAL && pRequest->pGroups) || kind == SPACE_DEVICE_MULTI)
        return VELMSpaceRepairCheck(task, pRequest);
    return VELMSpaceExpandCheck(task, pRequest);
}
