/*
 * Decides which data partitions a set of disks gets, on which disks and how large, as a chain of
 * SPACE_PARTITION entries sized in sectors. VELMSpaceDiskDataPartitionPlan picks a partition type
 * from the device kind, reads the layout version, and hands over to a planner for primary or
 * whole-disk data, for a new hybrid space, or for a hybrid space that grows. The planners take
 * usable sizes from VELMSpaceDiskSizeEnum, and both hybrid ones leave the cutting of new logical
 * partitions to cut_logical. Entries are put on the plan as they are made, and the entry point
 * frees whatever was built when a planner fails.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/diag.h"
#include "common/owners.h"
#include "storage/space/internal.h"
#include "velm/core/conf.h"
#include "velm/storage/disk.h"
#include "velm/storage/ha.h"
#include "velm/storage/partition.h"
#include "velm/storage/space_block.h"
#include "velm/storage/space_plan.h"

VELM_SOURCE_NAME("space_partition_plan");

namespace {

using velm::storage::space::copy_text;

constexpr uint64_t kCylinder = 16065;       // 255 heads x 63 sectors
// This is 503 x 32, so taking it off a size that is a multiple of 32 leaves a multiple of 32.
constexpr uint64_t kLogicalGap = 16096;     // before each logical partition
constexpr uint64_t kTooSmall = 0x1FFFFF;    // just under 1 GiB: not worth an array
constexpr uint64_t kUnsetSize = ~uint64_t{0};

using velm::storage::space::PartitionPlanOwner;

// Versions not listed are not refused: they get the default, 9437184 sectors. The result is a
// count of sectors from the start of the disk, which the callers take off its size.
uint64_t layout_reserved(int version) {
    // Where the data area begins on each partition layout.
    switch (version) {
    case 1: return 2634660;
    case 2: return 6281415;
    case 6: return 9430155;
    default: return 0x900000;
    }
}

// Rounds down to whole cylinders and then to a multiple of 32 sectors. With 100000 sectors, 6
// cylinders give 96390, which becomes 96384. Less than one cylinder gives 0, so callers compare
// the result with the gap before subtracting it.
uint64_t cylinder_cut(uint64_t sectors) { return sectors / kCylinder * kCylinder / 32 * 32; }

// One disk taking part in the cut, with what is still free on it.
struct Free {
    std::string disk;
    // Counted in sectors; 0 takes the disk out of the rest of the cut.
    uint64_t unalloc;
};

bool push_disk(SPACE_PARTITION *entry, const std::string &disk) {
    if (VLIBCSzListPush(&entry->pDisks, disk.c_str()) >= 0) return true;
    VELM_LOG(LOG_ERR, "failed to allocate for partition list, errno=%X", VLIBCErrGet());
    return false;
}

// The entry starts with an empty disk list and belongs to the caller until it is pushed onto a
// chain or given to an owner.
SPACE_PARTITION *new_entry(int partNo, uint64_t size) {
    SPACE_PARTITION *entry = VELMSpacePartitionListAlloc();
    if (!entry) {
        VELM_LOG(LOG_ERR, "failed to allocate for partition list, errno=%X", VLIBCErrGet());
        return nullptr;
    }
    entry->partNo = partNo;
    entry->size = size;
    return entry;
}

// A negative minimum is handed on to the caller, which must stop there: used as a threshold it
// would be met by any number of disks.
int minimal_disks(int redundancy) {
    const int minimum = velm::storage::space::hybrid_minimal_disks(redundancy);
    if (minimum < 0) VELM_LOG(LOG_ERR, "redundant disk count (%d) should be 1 or 2", redundancy);
    return minimum;
}

// Cuts logical partitions from `partNo` upward out of what is free on the
// disks (current disks first) and appends them to the plan. Sizes leave the
// gap before each partition; a partition never gets a number above the
// logical limit.
int cut_logical(int partNo, int redundancy, const std::vector<Free> &current, const std::vector<Free> &fresh,
                SPACE_PARTITION **plan) {
    if (partNo <= 0 || !plan) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    // The cut works on copies, so the callers' figures stay as they were. Disks with nothing free
    // are dropped here, which means the size of this vector decides between the single-disk and
    // the shared cut below.
    std::vector<Free> disks;
    for (const auto *group : {&current, &fresh})
        for (const Free &f : *group)
            if (f.unalloc > 0) disks.push_back(f);
    VELM_LOG(LOG_DEBUG, "space disk=%d, new disk=%d, cTotalDisk=%d", int(current.size()), int(fresh.size()),
             int(disks.size()));
    // Having nothing to cut is a success that leaves the plan unchanged. A growth that only adds
    // members to existing partitions ends this way.
    if (disks.empty()) return 0;
    // An early return on an error frees these entries, so the plan receives the whole cut or none
    // of it.
    PartitionPlanOwner made;  // the entries of this cut, appended to the plan at the end
    auto append = [&made](SPACE_PARTITION *entry) {
        VELMSpacePartitionListPush(made.addr(), entry);
    };
    if (disks.size() == 1) {
        // A lone disk gives one partition from all it has left, without a look at the redundancy.
        // With 100000 sectors free, 96384 remain after rounding and 80288 after the gap.
        const uint64_t rounded = cylinder_cut(disks[0].unalloc);
        // Nothing is left once the gap is taken: no partition.
        if (rounded <= kLogicalGap || partNo > SPACE_PART_LOGICAL_MAX) return 0;
        SPACE_PARTITION *entry = new_entry(partNo, rounded - kLogicalGap);
        if (!entry) return -1;
        append(entry);
        if (!push_disk(entry, disks[0].disk)) return -1;
        return VELMSpacePartitionListPush(plan, made.release());
    }
    const int minimum = minimal_disks(redundancy);
    if (minimum < 0) {
        VELM_LOG(LOG_ERR, "No redundant disk specified");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    // Counted afresh at each call, since the rounds below set disks to 0 as they run out.
    auto counting = [&disks] {
        return int(std::count_if(disks.begin(), disks.end(), [](const Free &f) { return f.unalloc > 0; }));
    };
    // Each round cuts one partition as large as the smallest free disk across all disks still in
    // play, which uses up at least that disk, so the loop ends. Take a minimum of 2 and disks with
    // 10000000, 20000000 and 20000000 sectors free: the first partition spans all three with
    // 9976320 sectors, the second spans the two larger ones with the same size, and then no disk
    // has anything left.
    while (counting() >= minimum) {
        for (Free &f : disks) {
            // Remainders of at most 2097151 sectors are given up before the smallest is chosen;
            // otherwise a sliver on one disk would set the size of the next partition for all of
            // them.
            if (f.unalloc == 0 || f.unalloc > kTooSmall) continue;
            VELM_LOG(LOG_DEBUG, "disk: %s, unalloc: %llu", f.disk.c_str(), static_cast<unsigned long long>(f.unalloc));
            f.unalloc = 0;
        }
        // Dropping the slivers may have left too few disks for the redundancy, so the count is
        // taken again before anything is cut.
        if (counting() < minimum) break;
        uint64_t smallest = 0;
        for (const Free &f : disks)
            if (f.unalloc > 0 && (smallest == 0 || f.unalloc < smallest)) smallest = f.unalloc;
        if (smallest == 0) break;
        const uint64_t rounded = cylinder_cut(smallest);
        if (rounded <= kLogicalGap) {
            VELM_LOG(LOG_ERR, "failed to caculate reserved size %llu", static_cast<unsigned long long>(smallest));
            return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
        }
        // The partition table numbers no logical partition beyond the
        // limit: planning one would promise an array that never gets members.
        if (partNo > SPACE_PART_LOGICAL_MAX) {
            VELM_LOG(LOG_DEBUG, "no partition above %d, %llu sectors left unplanned", SPACE_PART_LOGICAL_MAX,
                     static_cast<unsigned long long>(smallest));
            break;
        }
        SPACE_PARTITION *entry = new_entry(partNo, rounded - kLogicalGap);
        if (!entry) return -1;
        // From here on the list owns the entry, and the pointer is kept only to add the disks. A
        // failed push below therefore needs no cleanup of its own.
        append(entry);
        for (Free &f : disks) {
            if (f.unalloc >= smallest) {
                if (!push_disk(entry, f.disk)) return -1;
                // The full unrounded amount is taken off, not the partition's size, so the gap and
                // the rounding loss are paid for in this round and not offered again in the next.
                f.unalloc -= smallest;
            } else if (f.unalloc > 0) {
                f.unalloc = 0;
                VELM_LOG(LOG_DEBUG, "Free disk: %s (unalloc: %llu, smallest: %llu, cUnallocDisk: %d)", f.disk.c_str(),
                         static_cast<unsigned long long>(f.unalloc), static_cast<unsigned long long>(smallest),
                         counting());
            }
        }
        VELM_LOG(LOG_DEBUG, "[first] partNo: %d, sectors: %llu", partNo, static_cast<unsigned long long>(entry->size));
        ++partNo;
    }
    // The list is empty when no round got as far as an entry, and pushing a null entry would be
    // refused as a bad parameter.
    if (made) VELMSpacePartitionListPush(plan, made.release());
    return 0;
}

}  // namespace

// Only the mixed kind needs the RAID info: an mdNum of 101 gives whole disks, 100 still gives the
// primary partition. Unknown kinds fall to the primary type and do not fail.
extern "C" int VELMSpaceDiskDataPartitionTypeGet(int deviceKind, const RAID_INFO *pRaid, int32_t *pType) {
    if (!pType) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    switch (deviceKind) {
    case SPACE_DEVICE_LARGE: *pType = SPACE_PART_TYPE_DISK; return 0;
    case SPACE_DEVICE_MIXED:
        if (!pRaid) {
            VELM_LOG(LOG_ERR, "Failed to decide data partition layout type: errno=no RAID info");
            return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
        }
        *pType = pRaid->mdNum > 100 ? SPACE_PART_TYPE_DISK : SPACE_PART_TYPE_PRIMARY;
        return 0;
    case SPACE_DEVICE_HYBRID: *pType = SPACE_PART_TYPE_LOGICAL; return 0;
    default: *pType = SPACE_PART_TYPE_PRIMARY; return 0;
    }
}

// Adds up the parts selected by the flags. With all three, layout 6 and a size of 1000, that is
// 9430155 + 16096 + 8 = 9446259 sectors. A return of 0 means either a failure or that nothing is
// reserved, so it can't be used alone as an error check.
extern "C" uint64_t VELMSpaceDiskReservedSizeGet(const SPACE_RESERVED_QUERY *pQuery) {
    if (!pQuery) return 0;
    uint64_t reserved = 0;
    if (pQuery->flags & SPACE_RESERVED_LAYOUT) {
        int version = 0;
        // A layout given by the caller wins; the system's own is looked up only without one.
        if (pQuery->pLayout) {
            version = *pQuery->pLayout;
        } else if (VELMPartitionLayoutGet(&version) < 0) {
            VELM_LOG(LOG_ERR, "Failed to get layout partition, errno=0x%X", VLIBCErrGet());
            return 0;
        }
        reserved += layout_reserved(version);
    }
    if (pQuery->flags & SPACE_RESERVED_GAP) reserved += kLogicalGap;
    if (pQuery->flags & SPACE_RESERVED_ALIGN) {
        // The alignment loss is the remainder of the size by 32, so it needs a size. Without one
        // the parts already added are discarded too.
        if (pQuery->size == 0) {
            VELM_LOG(LOG_ERR, "Bad parameters");
            return 0;
        }
        reserved += pQuery->size % 32;
    }
    return reserved;
}

// Fills one record per disk, in the order of the list, and returns their number. The pointer
// behind ppSizes must be null on entry and is set only on success; the caller then releases the
// array with free. One disk whose size can't be read fails the whole call.
extern "C" int VELMSpaceDiskSizeEnum(const VLIBCSzList *pDisks, const int *pLayout, SPACE_DISK_SIZE **ppSizes) {
    if (!pDisks || !ppSizes || *ppSizes) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    const int count = pDisks->nItem;
    // At least one record is allocated even for an empty list, because calloc with a count of 0
    // may return null and would look like a lack of memory.
    auto *sizes = static_cast<SPACE_DISK_SIZE *>(std::calloc(size_t(count > 0 ? count : 1), sizeof(SPACE_DISK_SIZE)));
    if (!sizes) {
        VELM_LOG(LOG_ERR, "Failed to alloc for disk size, errno=%m");
        return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    }
    int version = 0;
    if (!pLayout) {
        if (VELMPartitionLayoutGet(&version) < 0) {
            VELM_LOG(LOG_ERR, "Failed to get layout partition, errno=0x%X", VLIBCErrGet());
            std::free(sizes);
            return -1;
        }
        // Points at the local version, so the loop below reads the layout the same way whoever
        // supplied it.
        pLayout = &version;
    }
    const bool ha = VELMHAIsRunning() == 1;
    for (int i = 0; i < count; ++i) {
        const char *disk = VLIBCSzListGet(pDisks, i);
        uint64_t size = 0;
        if (VELMDiskSizeGet(disk, &size) != 1) {
            VELM_LOG(LOG_ERR, "failed to get disk '%s' size", disk);
            std::free(sizes);
            return VLIBC_FAIL(VELMERR_NO_DEVICE);
        }
        if (ha) {
            // While HA runs, the smaller of the two sizes counts, so that the plan doesn't exceed
            // what HA reports for the disk. An answer of 0 is ignored and keeps the disk's own
            // size.
            const uint64_t ha_size = VELMHADlGetPartitionSize(disk, 0);
            if (ha_size != 0 && ha_size < size) {
                VELM_LOG(LOG_ERR, "Change the ullDiskSize from %llu => %llu.", static_cast<unsigned long long>(size),
                         static_cast<unsigned long long>(ha_size));
                size = ha_size;
            }
        }
        SPACE_DISK_SIZE &rec = sizes[i];
        copy_text(rec.szName, disk);
        rec.diskSize = size;
        const uint64_t align = size % 32;
        // For 1000000010 sectors under layout 6, the remainder is 10, the aligned size 1000000000
        // and the unallocated size 990569845.
        rec.alignedSize = size - align;
        // A disk smaller than the reserved area has nothing to give, rather
        // than a size that wrapped round.
        const uint64_t reserved = align + layout_reserved(*pLayout);
        rec.unallocSize = size > reserved ? size - reserved : 0;
    }
    *ppSizes = sizes;
    return count;
}

// Returns the number of extents, one per array, sorted by partition number; the caller frees the
// array. The first RAID must carry its info, while later ones without info or disks are passed
// over. The count can be 0 if no array has a disk list, and the caller has to check for that.
extern "C" int VELMSpaceDiskDataPartitionLayoutGet(const SPACE_INFO *pSpace, SPACE_PART_EXTENT **ppExtents) {
    if (!pSpace || !ppExtents) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    if (!pSpace->pRaidList || !pSpace->pRaidList->pInfo) {
        VELM_LOG(LOG_ERR, "Space '%s' has no RAID", pSpace->szDevice);
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    std::vector<SPACE_PART_EXTENT> found;
    for (const RAID_LIST *node = pSpace->pRaidList; node; node = node->pNext) {
        if (!node->pInfo || !node->pInfo->pDisks) continue;
        // Any working member tells where the array's partition lies: the
        // first one listed may be a dead disk's, kept by md as faulty.
        velm::storage::space::MemberPartition part;
        if (!velm::storage::space::array_partition(node->pInfo, part)) {
            VELM_LOG(LOG_ERR, "Failed to get partition of '%s'", node->pInfo->szPath);
            return VLIBC_FAIL(VELMERR_NO_DEVICE);
        }
        // Data lies on partition 3 or on a logical partition, numbered from 5. All other numbers
        // are refused, so a space on whole disks or on another primary partition gets no layout.
        if (part.part_no < 5 && part.part_no != 3) {
            VELM_LOG(LOG_ERR, "Bad partition number: %d", part.part_no);
            return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
        }
        // The end is the last sector inside the partition, hence the - 1: a start of 2048 and a
        // size of 1000 end at 3047. room_after relies on this inclusive end.
        found.push_back({part.part_no, part.start, part.start + part.size - 1, part.size});
    }
    // One record per partition number, in order. Two arrays on one number,
    // or a primary data partition beside logical ones, is no layout a plan
    // can follow.
    std::sort(found.begin(), found.end(),
              [](const SPACE_PART_EXTENT &a, const SPACE_PART_EXTENT &b) { return a.partNo < b.partNo; });
    // After sorting, a partition 3 can only come first, so comparing neighbours finds every bad
    // mix: 3 with 5 and 5 with 5 are refused, while 5 with 7 passes here and is left to
    // plan_growth to reject.
    for (size_t i = 1; i < found.size(); ++i) {
        if (found[i].partNo == found[i - 1].partNo || found[i - 1].partNo == 3) {
            VELM_LOG(LOG_ERR, "Bad partition number: %d", found[i].partNo);
            return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
        }
    }
    auto *extents = static_cast<SPACE_PART_EXTENT *>(std::calloc(found.size() ? found.size() : 1, sizeof(SPACE_PART_EXTENT)));
    if (!extents) {
        VELM_LOG(LOG_ERR, "Failed to alloc space partition, errno=%m");
        return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    }
    std::copy(found.begin(), found.end(), extents);
    *ppExtents = extents;
    return int(found.size());
}

namespace {

// The smallest usable size of the disks for a plan of the type.
uint64_t smallest_size(const SPACE_DISK_SIZE *sizes, int count, int type) {
    const SPACE_DISK_SIZE *least = nullptr;
    for (int i = 0; i < count; ++i) {
        VELM_LOG(LOG_DEBUG, "disk: %s, unalloc: %llu", sizes[i].szName,
                 static_cast<unsigned long long>(sizes[i].unallocSize));
        if (sizes[i].unallocSize == 0) continue;
        if (!least || sizes[i].unallocSize < least->unallocSize) least = &sizes[i];
    }
    if (!least) return 0;
    return type == SPACE_PART_TYPE_DISK ? least->diskSize : least->unallocSize;
}

// The largest value works as an ordinary limit: in room_after it loses every minimum, so the
// aligned size alone decides.
constexpr uint64_t kNoBound = ~uint64_t{0};

// The last sector a logical partition may take on a disk of the space: the
// end of its extended partition, when its table has one.
uint64_t extended_last_current(const char *disk) {
    uint64_t start = 0;
    int id = 0;
    const uint64_t size = RCPartitionConfigs(3, disk, &start, &id);
    // The ids are those of extended partitions in an MBR table. With any other id, or no usable
    // size, there is no extended partition to stay inside and the disk's aligned size is the only
    // limit.
    if (size == kUnsetSize || size == 0 || (id != 0x5 && id != 0xF && id != 0x85)) return kNoBound;
    return start + size - 1;
}

// The same on an added disk, whose extended partition is made with its
// partition 5: 0 when the disk is too small for one.
uint64_t extended_last_added(const SPACE_DISK_SIZE &disk, const PARTITION_LAYOUT *row, int version) {
    if (!row) return kNoBound;
    const uint64_t size = VELMPartitionExtendedSize(disk.diskSize, version);
    // The last sector is inclusive here too. The 0 lies before the end of any existing partition,
    // so room_after gives such a disk neither membership nor free space.
    return size == 0 ? 0 : VELMPartitionExtendedStart(row) + size - 1;
}

// What a disk has after sector `end` for new logical partitions: within its
// aligned size and within its extended partition, since a logical partition
// reaching past that is refused, or written across what follows it.
// `fits` when a partition ending at `end` lies within both.
struct Room {
    bool fits;
    uint64_t after;
};
Room room_after(uint64_t aligned, uint64_t extended_last, uint64_t end) {
    // This check must come before the subtractions below, which are unsigned and would wrap to
    // huge sizes when the end lies past either limit.
    if (aligned <= end + 1 || extended_last < end) return {false, 0};
    // With an aligned size of 1000000, an extended partition ending at 900000 and an end of
    // 799999, the disk has 200000 sectors left but the extended partition only 100001, so 100001
    // is the answer.
    return {true, std::min(aligned - end - 1, extended_last - end)};
}

// Serves both the primary and the whole-disk type, which differ in the partition number and in how
// the common size is picked. The RAID level is required, as it decides whether the disks share one
// entry.
int plan_primary(const SPACE_DISK_INIT *init, int type, int version, SPACE_PARTITION **plan) {
    if (!init->pLevel) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    SPACE_DISK_SIZE *raw = nullptr;
    const int count = VELMSpaceDiskSizeEnum(init->pDisks, &version, &raw);
    if (count < 0) {
        VELM_LOG(LOG_ERR, "Failed to enum disk size");
        return -1;
    }
    // The owner is there to free the array on every way out; the code below keeps reading through
    // the raw pointer.
    velm::MallocOwner<SPACE_DISK_SIZE> sizes(raw);
    const int part_no = type == SPACE_PART_TYPE_PRIMARY ? 3 : SPACE_PART_WHOLE_DISK;
    // These levels need no members of equal size, so each disk gets an entry of its own with all
    // its usable space. Other levels share a single entry sized by the smallest disk.
    if (*init->pLevel == RAID_LEVEL_RAID0 || *init->pLevel == RAID_LEVEL_LINEAR) {
        for (int i = 0; i < count; ++i) {
            SPACE_PARTITION *entry = new_entry(part_no, raw[i].unallocSize);
            if (!entry) return -1;
            // Pushed before its disk is added, so that the plan's owner in the entry point frees
            // the entry if adding the disk fails.
            VELMSpacePartitionListPush(plan, entry);
            if (!push_disk(entry, raw[i].szName)) return -1;
        }
        return 0;
    }
    const uint64_t smallest = smallest_size(raw, count, type);
    if (smallest == 0) {
        VELM_LOG(LOG_ERR, "failed to get smallest size of disks");
        return VLIBC_FAIL(VELMERR_NO_SPACE);
    }
    SPACE_PARTITION *entry = new_entry(part_no, smallest);
    if (!entry) return -1;
    VELMSpacePartitionListPush(plan, entry);
    for (int i = 0; i < count; ++i)
        if (!push_disk(entry, raw[i].szName)) return -1;
    return 0;
}

int plan_new_hybrid(const SPACE_DISK_INIT *init, int version, SPACE_PARTITION **plan) {
    SPACE_DISK_SIZE *raw = nullptr;
    const int count = VELMSpaceDiskSizeEnum(init->pDisks, &version, &raw);
    if (count < 0) {
        VELM_LOG(LOG_ERR, "Failed to enum disk size: %d", count);
        return -1;
    }
    velm::MallocOwner<SPACE_DISK_SIZE> sizes(raw);
    std::vector<Free> fresh;
    for (int i = 0; i < count; ++i) fresh.push_back({raw[i].szName, raw[i].unallocSize});
    // Logical numbers start at 5 in an MBR table. No disk belongs to the space yet, so the list of
    // current disks is empty and all the space comes from the new ones.
    if (cut_logical(5, init->redundancy, {}, fresh, plan) < 0) {
        VELM_LOG(LOG_ERR, "Failed to decide logical partition from free space, disk count=%d", count);
        return -1;
    }
    return 0;
}

// Works in two steps: the added disks first get the partitions the space already has, at the same
// sizes, and then new partitions are cut behind the last one from what all disks have left. The
// second step depends on the room figures the first leaves in fresh.
int plan_growth(const SPACE_DISK_INIT *init, int version, SPACE_PARTITION **plan) {
    const SPACE_INFO *space = init->pSpace;
    SPACE_PART_EXTENT *raw_extents = nullptr;
    const int parts = VELMSpaceDiskDataPartitionLayoutGet(space, &raw_extents);
    // No extents is a failure as well, because the code below indexes the last one.
    if (parts <= 0) {
        VELM_LOG(LOG_ERR, "Failed to get partition layout of '%s'", space->szDevice);
        std::free(raw_extents);
        return -1;
    }
    velm::MallocOwner<SPACE_PART_EXTENT> extents(raw_extents);
    for (int i = 0; i < parts; ++i)
        VELM_LOG(LOG_DEBUG, "PartNo: %d, PartSize: %llu", raw_extents[i].partNo,
                 static_cast<unsigned long long>(raw_extents[i].size));
    // New partitions follow the last one in the chain; the numbers in
    // between must all be there, or a new disk would need a partition
    // that the table cannot number.
    if (space->deviceKind == SPACE_DEVICE_HYBRID) {
        // Partitions 5, 6, 7 pass; 5 and 7 fail at i = 1, where 6 is expected. A space on
        // partition 3 fails at the first step.
        for (int i = 0; i < parts; ++i) {
            if (raw_extents[i].partNo != 5 + i) {
                VELM_LOG(LOG_ERR, "Space '%s' has no array on partition %d", space->szDevice, 5 + i);
                return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
            }
        }
    }
    SPACE_DISK_SIZE *raw_sizes = nullptr;
    const int count = VELMSpaceDiskSizeEnum(init->pDisks, &version, &raw_sizes);
    if (count < 0) {
        VELM_LOG(LOG_ERR, "Failed to enum disk size");
        return -1;
    }
    velm::MallocOwner<SPACE_DISK_SIZE> sizes(raw_sizes);
    const int row_index = VELMPartitionLayoutFind(version, VLIBCConfSupportRaid());
    // Without a matching row the extended partition of an added disk can't be worked out, and its
    // aligned size is the only limit.
    const PARTITION_LAYOUT *row = row_index < 0 ? nullptr : &gPartitionLayoutTable[row_index];
    std::vector<Free> fresh;
    std::vector<uint64_t> fresh_last;
    for (int i = 0; i < count; ++i) {
        VELM_LOG(LOG_DEBUG, "disk path: %s, disk size: %llu", raw_sizes[i].szName,
                 static_cast<unsigned long long>(raw_sizes[i].diskSize));
        fresh.push_back({raw_sizes[i].szName, raw_sizes[i].unallocSize});
        fresh_last.push_back(extended_last_added(raw_sizes[i], row, version));
    }
    // Each existing partition is repeated in the plan with its old number and size, listing the
    // added disks that can hold it. A disk too small for partition 6 can still join partition 5.
    for (int p = 0; p < parts; ++p) {
        const SPACE_PART_EXTENT &ext = raw_extents[p];
        SPACE_PARTITION *entry = new_entry(ext.partNo, ext.size);
        if (!entry) return -1;
        PartitionPlanOwner hold(entry);
        VELM_LOG(LOG_DEBUG, "part no: %d, PartSize: %llu", ext.partNo, static_cast<unsigned long long>(ext.size));
        for (int i = 0; i < count; ++i) {
            const Room room = room_after(raw_sizes[i].alignedSize, fresh_last[size_t(i)], ext.end);
            // Overwritten on every pass, so after the loop it holds the room behind the last
            // partition. A disk that doesn't fit that one is left with 0 and takes no part in the
            // new cut.
            fresh[size_t(i)].unalloc = room.after;
            if (room.fits) {
                if (!push_disk(entry, raw_sizes[i].szName)) return -1;
                VELM_LOG(LOG_DEBUG, "disk: %s", raw_sizes[i].szName);
            }
        }
        // An entry that no added disk can hold is dropped and freed by its owner; it would
        // otherwise ask for a partition with no disk to make it on.
        if (entry->pDisks->nItem > 0) VELMSpacePartitionListPush(plan, hold.release());
    }
    velm::SzListOwner current(VLIBCSzListAlloc(512));
    if (!current) {
        VELM_LOG(LOG_ERR, "Failed to alloc space disks, errno=0x%X", VLIBCErrGet());
        return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    }
    // A dead disk's members stay listed as faulty: its size cannot be read
    // and nothing is cut on it.
    if (velm::storage::space::working_disks(space, current.addr()) < 0) {
        VELM_LOG(LOG_ERR, "Failed to enum disk of space '%s'", space->szDevice);
        return -1;
    }
    SPACE_DISK_SIZE *raw_current = nullptr;
    const int current_count = VELMSpaceDiskSizeEnum(current.get(), &version, &raw_current);
    if (current_count < 0) {
        VELM_LOG(LOG_ERR, "Failed to enum disk size");
        return -1;
    }
    velm::MallocOwner<SPACE_DISK_SIZE> current_sizes(raw_current);
    const uint64_t last_end = raw_extents[parts - 1].end;
    std::vector<Free> held;
    for (int i = 0; i < current_count; ++i) {
        // A disk both held and added (a growth run again after it was cut
        // short) is cut once, as an added disk.
        if (VLIBCSzListFind(init->pDisks, raw_current[i].szName) >= 0) continue;
        // Disks already in the space are measured from the end of the last data partition, the
        // same point as the added ones, so the amounts in held and fresh can be cut together.
        const uint64_t unalloc =
            room_after(raw_current[i].alignedSize, extended_last_current(raw_current[i].szName), last_end).after;
        VELM_LOG(LOG_DEBUG, "disk path: %s, unalloc sectors: %llu", raw_current[i].szName,
                 static_cast<unsigned long long>(unalloc));
        held.push_back({raw_current[i].szName, unalloc});
    }
    if (space->deviceKind == SPACE_DEVICE_HYBRID) {
        // The numbering goes on after the last existing partition: a space with 5 and 6 gets its
        // next one as 7.
        const int start = raw_extents[parts - 1].partNo + 1;
        VELM_LOG(LOG_DEBUG, "startPartNo: %d", start);
        if (cut_logical(start, space->redundancy, held, fresh, plan) < 0) {
            VELM_LOG(LOG_ERR, "Failed to decide logical partition from unallocated space, disk count=%d",
                     current_count + count);
            return -1;
        }
    }
    return 0;
}

}  // namespace

// The plan and the type are handed out only on success; on failure both outputs keep their old
// values. At least one disk is required, and the caller takes over the plan and frees it with
// VELMSpacePartitionListFree.
extern "C" int VELMSpaceDiskDataPartitionPlan(const SPACE_DISK_INIT *pInit, SPACE_PARTITION **ppPlan, int32_t *pType) {
    if (!pInit || !pInit->pDisks || pInit->pDisks->nItem <= 0 || !ppPlan || !pType) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    int32_t type = 0;
    if (VELMSpaceDiskDataPartitionTypeGet(pInit->deviceKind, pInit->pRaid, &type) < 0) {
        VELM_LOG(LOG_ERR, "Failed to get disk data partition type");
        return -1;
    }
    int version = 0;
    // With ownLayout set, the version is read from the given disks; otherwise the system's layout
    // applies. All sizes in the plan depend on it, so it is settled before any planner runs.
    const int rc = pInit->ownLayout ? VELMPartitionLayoutGetByDisk(pInit->pDisks, &version) : VELMPartitionLayoutGet(&version);
    if (rc < 0) {
        VELM_LOG(LOG_ERR, "Failed to get layout partition, errno=0x%X", VLIBCErrGet());
        return -1;
    }
    SPACE_PARTITION *raw = nullptr;
    int ret = -1;
    if (type == SPACE_PART_TYPE_PRIMARY || type == SPACE_PART_TYPE_DISK) {
        ret = plan_primary(pInit, type, version, &raw);
    } else if (type == SPACE_PART_TYPE_LOGICAL) {
        // An existing space means growth; without one the logical plan starts from bare disks.
        ret = pInit->pSpace ? plan_growth(pInit, version, &raw) : plan_new_hybrid(pInit, version, &raw);
    } else {
        VELM_LOG(LOG_ERR, "unsupported partition type: %d", type);
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
    }
    // Takes over whatever the planner left, complete or not, so the failing returns below free a
    // half-built plan.
    PartitionPlanOwner plan(raw);
    // A planner may succeed with nothing to show, for instance when a new hybrid space gets a
    // single disk with no usable room. Here that becomes a lack of space, so a successful call
    // always gives at least one entry.
    if (ret == 0 && !plan) {
        VELM_LOG(LOG_ERR, "null partlist");
        VLIBC_ERR_SET(VELMERR_NO_SPACE);
        ret = -1;
    }
    if (ret < 0) {
        VELM_LOG(LOG_ERR, "failed to decide partition layout: %d", type);
        return -1;
    }
    *ppPlan = plan.release();
    *pType = type;
    return 0;
}
