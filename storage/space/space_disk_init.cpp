#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/diag.h"
#include "common/owners.h"
#include "storage/space/internal.h"
#include "velm/core/conf.h"
#include "velm/storage/disk.h"
#include "velm/storage/partition.h"
#include "velm/storage/raid.h"
#include "velm/storage/space_plan.h"
#include "velm/storage/ssd_cache.h"

VELM_SOURCE_NAME("space_disk_init");

namespace {

struct SystemOwner {
    RAID_SYSTEM system{};
    ~SystemOwner() { VELMRaidSystemFree(&system); }
};

// Every partition goes, then the system partitions come.
int make_system_partitions(const char *disk) {
    if (VELMPartitionClean(disk, PARTITION_CLEAN_ALL) != 0) {
        VELM_LOG(LOG_ERR, "Failed to clean all partition of %s, errno=0x%X", disk, VLIBCErrGet());
        return -1;
    }
    if (VELMPartitionCreate(disk, PARTITION_CREATE_SYSTEM, nullptr) != 0) {
        VELM_LOG(LOG_ERR, "Failed to create system partition of %s, errno=0x%X", disk, VLIBCErrGet());
        return -1;
    }
    return 0;
}

// What a disk is to the system arrays, learnt before any disk is touched.
struct SystemDisk {
    const char *disk;
    DISK_PATH_INFO where;
    int member;  // 1 a member of the system arrays, 0 none
    int status;
};

// Only a disk known to be outside the system arrays is wiped (a status
// that could not be read must not cost a disk its partitions), and only
// when it may join them or is an expansion unit's: a disk of another kind
// is refused before anything on it changes.
bool check_with_raid(const RAID_SYSTEM &system, SystemDisk &d) {
    d.member = VELMRaidSystemDiskStatusGet(&system, d.disk, &d.status);
    if (d.member < 0) {
        VELM_LOG(LOG_ERR, "Fail to get system raid status of [%s]", d.disk);
        return false;
    }
    if (d.member == 0 && d.where.portBits != DISK_CONTAINER_INTERNAL && d.where.portBits != DISK_CONTAINER_EUNIT) {
        VELM_LOG(LOG_ERR, "Bad disk type: '%s', errno=0x%X", d.disk, VLIBCErrGet());
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return false;
    }
    return true;
}

int join_with_raid(const RAID_SYSTEM &system, const SystemDisk &d) {
    const char *disk = d.disk;
    if (d.member == 0) {
        if (make_system_partitions(disk) < 0) return -1;
        VELM_LOG(LOG_ERR, "[Info] Create system partition of disk path '%s', diskID.cnr=%d", disk, d.where.portBits);
        // An expansion unit's disk joins no system array.
        if (d.where.portBits != DISK_CONTAINER_INTERNAL) return 0;
        if (VELMRaidSystemAdd(disk) != 0) {
            VELM_LOG(LOG_ERR, "Failed to add system partition of %s, errno=0x%X", disk, VLIBCErrGet());
            return -1;
        }
        return 0;
    }
    if (d.where.portBits != DISK_CONTAINER_INTERNAL || d.status != RAID_DISK_FAULTY) return 0;
    int root = 0, swap = 0;
    if (VELMRaidSystemDiskStatusDetailGet(&system, disk, &root, &swap) < 0) {
        VELM_LOG(LOG_ERR, "Fail to get system raid status of [%s]", disk);
        return -1;
    }
    char part[32];
    if (root == RAID_DISK_NONE) {
        if (VELMDiskDevicePartitionPathGet(disk, 1, part, sizeof part) != 0 || VELMRaidAdd("/dev/md0", part) != 0) {
            VELM_LOG(LOG_ERR, "Failed to add %s into /dev/md0", part);
            return -1;
        }
    }
    if (swap == RAID_DISK_NONE && VELMDiskIsAssignedToSwap(disk) == 1) {
        if (VELMDiskDevicePartitionPathGet(disk, 2, part, sizeof part) != 0 || VELMRaidAdd("/dev/md1", part) != 0) {
            VELM_LOG(LOG_ERR, "Failed to add %s into /dev/md1", part);
            return -1;
        }
    }
    return 0;
}

// True when the system device is a partition of this disk: the disk's path
// followed by a partition number, so that "/dev/sda" does not claim
// "/dev/sdaa1".
bool holds_system(std::string_view disk, std::string_view system) {
    if (!system.starts_with(disk) || system.size() == disk.size()) return false;
    const char next = system[disk.size()];
    return (next >= '0' && next <= '9') || (next == 'p' && system.size() > disk.size() + 1);
}

// The data partitions of the plan's first entry's disks are deleted. In a
// growth the later entries also cut new partitions on the space's current
// disks, so the first entry must name only the disks being added: otherwise
// a live member would lose its partitions.
bool cleans_only(const SPACE_PARTITION *plan, const VLIBCSzList *disks) {
    for (int i = 0; plan && plan->pDisks && i < plan->pDisks->nItem; ++i) {
        const char *disk = VLIBCSzListGet(plan->pDisks, i);
        bool added = false;
        for (int j = 0; !added && j < disks->nItem; ++j) added = std::strcmp(disk, VLIBCSzListGet(disks, j)) == 0;
        if (!added) {
            VELM_LOG(LOG_ERR, "Refusing to clean %s: not a disk being added", disk);
            VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
            return false;
        }
    }
    return true;
}

// True when a member of one of the space's arrays lies on the disk.
bool holds_member(const SPACE_INFO *space, const char *disk) {
    for (const RAID_LIST *n = space->pRaidList; n; n = n->pNext) {
        for (const RAID_DISK *d = n->pInfo ? n->pInfo->pDisks : nullptr; d; d = d->pNext) {
            char on[32];
            if (VELMDiskPartitionNumRemove(d->szName, on, sizeof on) == 0 && std::strcmp(on, disk) == 0) return true;
        }
    }
    return false;
}

// The disks of a growth that already serve the space: the same growth run
// again after it was cut short (the power gone after a first array took
// the disk). Their partitions serve arrays and are never cleaned or cut
// again: each one the plan asks for must be there at the plan's size, or
// nothing is done. Only a hybrid plan is resumed so.
bool resumed_disks(const SPACE_DISK_INIT *init, int type, const SPACE_PARTITION *plan,
                   std::vector<std::string> &resumed) {
    for (int i = 0; init->pSpace && i < init->pDisks->nItem; ++i) {
        const char *disk = VLIBCSzListGet(init->pDisks, i);
        if (!holds_member(init->pSpace, disk)) continue;
        if (type != SPACE_PART_TYPE_LOGICAL) {
            VELM_LOG(LOG_ERR, "Refusing to prepare %s: it serves %s", disk, init->pSpace->szDevice);
            VLIBC_ERR_SET(VELMERR_SPACE_REFUSED);
            return false;
        }
        for (const SPACE_PARTITION *e = plan; e; e = e->pNext) {
            if (!e->pDisks || VLIBCSzListFind(e->pDisks, disk) < 0) continue;
            if (RCPartitionConfigs(e->partNo, disk, nullptr, nullptr) != e->size) {
                VELM_LOG(LOG_ERR, "Refusing to resume %s: partition %d is not the plan's", disk, e->partNo);
                VLIBC_ERR_SET(VELMERR_SPACE_REFUSED);
                return false;
            }
        }
        VELM_LOG(LOG_ERR, "[Info] %s serves %s already: its partitions are kept", disk, init->pSpace->szDevice);
        resumed.emplace_back(disk);
    }
    return true;
}

// The plan without the given disks (entries left without disks dropped);
// false when it cannot be made.
bool plan_without(const SPACE_PARTITION *plan, const std::vector<std::string> &skip,
                  velm::storage::space::PartitionPlanOwner &out) {
    for (const SPACE_PARTITION *e = plan; e; e = e->pNext) {
        velm::storage::space::PartitionPlanOwner entry(VELMSpacePartitionListAlloc());
        if (!entry) return false;
        entry->partNo = e->partNo;
        entry->size = e->size;
        for (int i = 0; e->pDisks && i < e->pDisks->nItem; ++i) {
            const char *disk = VLIBCSzListGet(e->pDisks, i);
            if (std::find(skip.begin(), skip.end(), disk) != skip.end()) continue;
            if (VLIBCSzListPush(&entry->pDisks, disk) < 0) return false;
        }
        if (entry->pDisks->nItem > 0) VELMSpacePartitionListPush(out.addr(), entry.release());
    }
    return true;
}

// Every disk to be cut is refused, before any disk changes, when it
// carries a space block or an array's superblock (a volume whose arrays did
// not start after the map was lost, another appliance's) or cannot be read:
// the caller's check may have been made without a map that knew them.
bool holds_no_data(const VLIBCSzList *disks) {
    for (int i = 0; i < disks->nItem; ++i) {
        const char *disk = VLIBCSzListGet(disks, i);
        if (velm::storage::disk_holds_data(disk) == 0) continue;
        VELM_LOG(LOG_ERR, "Refusing to prepare %s: it may hold data (erase it first)", disk);
        VLIBC_ERR_SET(VELMERR_SPACE_REFUSED);
        return false;
    }
    return true;
}

// A partition just cut may lie where one of another layout lay, and show
// that one's md superblock again: it is wiped, as mdadm's zero-superblock
// does, so that no array made over it is refused half way. Only a disk
// judged free is cut, so nothing of use is lost.
bool wipe_stale_superblock(const char *disk, int partNo) {
    char part[128];
    if (VELMDiskDevicePartitionPathGet(disk, partNo, part, sizeof part) != 0) return false;
    RAID_SUPERBLOCK sb{};
    int rc = VELMRaidSuperblockGet(part, &sb);
    if (rc == 1) {
        VELM_LOG(LOG_ERR, "[Info] %s shows the superblock of RAID %s (UUID %s) after the cut: wiping it", part,
                 sb.szMdPath, sb.szUuid);
        if (VELMPartitionZeroSuperblock(disk, partNo) == 0) rc = VELMRaidSuperblockGet(part, &sb);
    }
    if (rc == 0) return true;
    VELM_LOG(LOG_ERR, "Failed to clear the md superblock of %s", part);
    return false;
}

}  // namespace

extern "C" int VELMSpaceDiskSysPartitionCreateJoin(const VLIBCSzList *pDisks) {
    if (!pDisks) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    const bool raid = VLIBCConfSupportRaid() == 1;
    SystemOwner system;
    std::string system_device;
    if (raid) {
        if (VELMRaidSystemGet(&system.system) != 0) {
            VELM_LOG(LOG_ERR, "Failed to get system RAID info for %s, errno=0x%X", "/dev/md0", VLIBCErrGet());
            return -1;
        }
    } else {
        // Without the system device there is no telling which disk holds the
        // running system: stop rather than wipe it.
        char dev[64];
        if (VELMDiskSysDevicePathGet(dev, sizeof dev) != 0) {
            VELM_LOG(LOG_ERR, "Failed to get system device, errno=0x%X", VLIBCErrGet());
            return -1;
        }
        system_device = dev;
    }
    // Every disk is judged before the first one, or the system arrays,
    // change: a refused disk in the list leaves all of them as they were.
    std::vector<SystemDisk> disks;
    for (int i = 0; i < pDisks->nItem; ++i) {
        SystemDisk d{VLIBCSzListGet(pDisks, i), {}, 0, 0};
        if (VELMDiskPathParse(d.disk, &d.where) != 0 || (raid && !check_with_raid(system.system, d))) {
            VELM_LOG(LOG_ERR, "Failed to parse disk path %s, errno=0x%X", d.disk, VLIBCErrGet());
            return -1;
        }
        disks.push_back(d);
    }
    if (raid) {
        const int count = VLIBCConfMaxdisksGet();
        for (RAID_INFO *array : {system.system.pRoot, system.system.pSwap}) {
            if (!array || array->raidDisks >= count) continue;
            if (VELMRaidDevCountChange(array->szPath, count - array->raidDisks) != 0)
                VELM_LOG(LOG_ERR, "Failed to change RAID [%s] device count to %d, err=" VELM_ERR_FMT, array->szPath,
                         count, VELM_ERR_ARGS);
        }
    }
    for (const SystemDisk &d : disks) {
        int rc = 0;
        if (raid) {
            rc = join_with_raid(system.system, d);
        } else if (!holds_system(d.disk, system_device)) {
            rc = make_system_partitions(d.disk);
            if (rc < 0)
                VELM_LOG(LOG_ERR, "Failed to create system partition of disk path '%s', errno=0x%X", d.disk,
                         VLIBCErrGet());
        }
        if (rc != 0) {
            VELM_LOG(LOG_ERR, "Failed to parse disk path %s, errno=0x%X", d.disk, VLIBCErrGet());
            return -1;
        }
    }
    return 0;
}

extern "C" int VELMSpaceDiskDataPartitionClean(const SPACE_PARTITION *pPlan) {
    if (!pPlan) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    for (int i = 0; pPlan->pDisks && i < pPlan->pDisks->nItem; ++i) {
        const char *disk = VLIBCSzListGet(pPlan->pDisks, i);
        VELM_LOG(LOG_ERR, "[Info] Clean data partition on %s", disk);
        if (VELMPartitionClean(disk, PARTITION_CLEAN_DATA) != 0) {
            VELM_LOG(LOG_ERR, "Failed to clean data partition of %s", disk);
            return -1;
        }
    }
    return 0;
}

extern "C" int VELMSpaceDiskDataPartitionCreate(int type, const SPACE_PARTITION *pPlan) {
    if (!pPlan) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    if (type == SPACE_PART_TYPE_PRIMARY) {
        for (const SPACE_PARTITION *e = pPlan; e; e = e->pNext) {
            for (int i = 0; e->pDisks && i < e->pDisks->nItem; ++i) {
                const char *disk = VLIBCSzListGet(e->pDisks, i);
                VELM_LOG(LOG_ERR, "[Info] Create primary data partition on %s", disk);
                VELMPartitionClean(disk, PARTITION_CLEAN_DATA);
                if (VELMPartitionCreate(disk, PARTITION_CREATE_DATA, nullptr) != 0) {
                    VELM_LOG(LOG_ERR, "Failed to create single primary partition of %s", disk);
                    return -1;
                }
                if (!wipe_stale_superblock(disk, 3)) return -1;
            }
        }
        return 0;
    }
    if (type != SPACE_PART_TYPE_LOGICAL) return 0;
    // A partition the table cannot number would be missing from a plan that
    // callers still count on: refuse the plan before touching a disk.
    for (const SPACE_PARTITION *e = pPlan; e; e = e->pNext) {
        if (e->partNo < 5 || e->partNo > SPACE_PART_LOGICAL_MAX) {
            VELM_LOG(LOG_ERR, "Bad logical partition number: %d", e->partNo);
            return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
        }
    }
    int layout = 0;
    if (VELMPartitionLayoutGet(&layout) < 0) {
        VELM_LOG(LOG_ERR, "Failed to get partition layout");
        return -1;
    }
    VELMSpaceDiskDataPartitionClean(pPlan);
    const int id = VLIBCConfSupportRaid() == 1 ? 0xFD : 0x83;
    for (const SPACE_PARTITION *e = pPlan; e; e = e->pNext) {
        for (int i = 0; e->pDisks && i < e->pDisks->nItem; ++i) {
            const char *disk = VLIBCSzListGet(e->pDisks, i);
            VELM_LOG(LOG_ERR, "[Info] Create multiple logical partition on %s, partNo: %d", disk, e->partNo);
            if (VELMPartitionLogicalCreate(disk, &layout, e->partNo, e->size, id) != 0) {
                VELM_LOG(LOG_ERR, "Failed to create multiple logical partition of %s, partNo: %d, size: %llu", disk,
                         e->partNo, static_cast<unsigned long long>(e->size));
                return -1;
            }
            if (!wipe_stale_superblock(disk, e->partNo)) return -1;
        }
    }
    return 0;
}

extern "C" int VELMSpaceDiskInit(const SPACE_DISK_INIT *pInit, VLIBCSzList **ppList, SPACE_PARTITION **ppPlan) {
    if (!pInit || (!ppList && !ppPlan)) {
        VELM_LOG(LOG_ERR, "Bad parameters: no disk");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    // A space missing an array would have that array's partitions cut
    // again as free room.
    if (pInit->pSpace && (pInit->pSpace->status.flags & SPACE_FLAG_CRASHED)) {
        VELM_LOG(LOG_ERR, "space '%s': an array of it does not run or cannot be read, its disks are left alone",
                 pInit->pSpace->szDevice);
        return VLIBC_FAIL(VELMERR_SPACE_REFUSED);
    }
    SPACE_PARTITION *raw = nullptr;
    int32_t type = 0;
    if (VELMSpaceDiskDataPartitionPlan(pInit, &raw, &type) != 0) {
        VELM_LOG(LOG_ERR, "Failed to decide data partition layout: %d", type);
        return -1;
    }
    velm::storage::space::PartitionPlanOwner plan(raw);
    if (pInit->pSpace && !cleans_only(plan.get(), pInit->pDisks)) return -1;
    std::vector<std::string> resumed;
    if (!resumed_disks(pInit, type, plan.get(), resumed)) return -1;
    // What is cut: the plan, less the disks that serve the space already.
    velm::storage::space::PartitionPlanOwner fresh_plan;
    velm::SzListOwner fresh(VLIBCSzListAlloc(128));
    if (!fresh || !plan_without(plan.get(), resumed, fresh_plan)) {
        VELM_LOG(LOG_ERR, "Failed to allocate list, errno=%X", VLIBCErrGet());
        return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    }
    for (int i = 0; i < pInit->pDisks->nItem; ++i) {
        const char *disk = VLIBCSzListGet(pInit->pDisks, i);
        if (std::find(resumed.begin(), resumed.end(), disk) == resumed.end()) VLIBCSzListPush(fresh.addr(), disk);
    }
    const SPACE_PARTITION *cut = resumed.empty() ? plan.get() : fresh_plan.get();
    const VLIBCSzList *joining = resumed.empty() ? pInit->pDisks : fresh.get();
    if (!holds_no_data(joining)) return -1;
    if (type != SPACE_PART_TYPE_DISK && joining->nItem > 0 && VELMSpaceDiskSysPartitionCreateJoin(joining) != 0) {
        VELM_LOG(LOG_ERR, "failed to init disks for system");
        return -1;
    }
    if (cut) {
        VELMSpaceDiskDataPartitionClean(cut);
        if (VELMSpaceDiskDataPartitionCreate(type, cut) != 0) {
            VELM_LOG(LOG_ERR, "Failed to create partition: %d", type);
            return -1;
        }
    }
    if (ppList) {
        velm::SzListOwner list(VLIBCSzListAlloc(128));
        if (!list) {
            VELM_LOG(LOG_ERR, "Failed to allocate list, errno=%X", VLIBCErrGet());
            return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
        }
        if (VELMSpacePartitionDump2List(plan.get(), list.addr()) != 0) {
            VELM_LOG(LOG_ERR, "Failed to dump partition element to list");
            return -1;
        }
        *ppList = list.release();
    }
    if (ppPlan) *ppPlan = plan.release();
    return 0;
}

extern "C" int VELMSpaceDiskInitByType(const SPACE_INFO *pSpace, VLIBCSzList *pDisks, RAID_INFO *pRaid,
                                       VLIBCSzList **ppList) {
    if (!pSpace || !pDisks || !ppList) {
        VELM_LOG(LOG_ERR, "bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    *ppList = nullptr;
    switch (pSpace->type) {
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_ISCSI:
    case SPACE_TYPE_POOL:
    case SPACE_TYPE_UNUSED: {
        int32_t level = pRaid ? pRaid->level : 0;
        // The disks join this space: a hybrid space's new disks are cut as
        // its arrays' partitions are (numbers and sizes), with its own
        // redundancy. Cut as for a new space they would miss the partitions
        // of the later arrays, which would stay degraded. A record without
        // arrays has no partitions to match.
        SPACE_INFO *joined = pSpace->pRaidList ? const_cast<SPACE_INFO *>(pSpace) : nullptr;
        SPACE_DISK_INIT init{pSpace->redundancy, pSpace->deviceKind, pDisks, 0, joined, pRaid,
                             pRaid ? &level : nullptr};
        if (VELMSpaceDiskInit(&init, ppList, nullptr) == 0) return 0;
        break;
    }
    case SPACE_TYPE_SSD_CACHE:
        if (VELMSpaceSsdCacheDiskInit(pDisks, ppList) == 0) return 0;
        break;
    default: return 0;
    }
    VELM_LOG(LOG_ERR, "failed to init disks");
    VLIBCSzListFree(*ppList);
    *ppList = nullptr;
    return -1;
}
