// A parsed map space brought up to date: its arrays and volume group as
// they run now, and what follows from them (size, device kind, redundancy,
// flags, progress, container type).
#include <cerrno>
#include <cstdio>

#include "common/diag.h"
#include "storage/space/internal.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("space_info_enum");

namespace velm::storage::space {

namespace {

bool redundant(int level) { return level != RAID_LEVEL_RAID0 && level != RAID_LEVEL_LINEAR; }

// One member on the given partition number is enough. Names that cannot be parsed are passed over.
bool any_member_on_partition(const SPACE_INFO *s, int partition) {
    for (const RAID_LIST *n = s->pRaidList; n; n = n->pNext) {
        if (n->pInfo == nullptr) continue;
        for (const RAID_DISK *d = n->pInfo->pDisks; d; d = d->pNext) {
            DISK_PATH_INFO info{};
            if (VELMDiskPathParse(d->szName, &info) == 0 && info.partition == partition) return true;
        }
    }
    return false;
}

// Sets device kind and redundancy from the running arrays, so pRaidList and pVg must be filled
// before. Arrays numbered 101 and up decide first: /dev/md101 alone makes the space large,
// /dev/md101 with /dev/md2 makes it mixed, and neither gets past the return below.
void decide_kind(SPACE_INFO *s) {
    bool large = false, small = false;
    int arrays = 0;
    for (const RAID_LIST *n = s->pRaidList; n; n = n->pNext) {
        if (n->pInfo == nullptr) continue;
        ++arrays;
        int md = path_number(n->pInfo->szPath, "/dev/md");
        if (md >= 101) {
            large = true;
        } else {
            small = true;
        }
    }
    s->redundancy = 0;
    if (large) {
        s->deviceKind = small ? SPACE_DEVICE_MIXED : SPACE_DEVICE_LARGE;
        return;
    }
    if (strncmp(s->szDevice, "/dev/md", 7) == 0) {
        s->deviceKind = SPACE_DEVICE_NORMAL;
    } else if (strncmp(s->szDevice, "/dev/vg", 7) != 0) {
        // Neither an array nor a volume group path, so the port tells whether the device is a
        // disk. No port or the boot port gives the normal kind.
        int port = VELMExternalDiskPortCheck(s->szDevice);
        s->deviceKind = port != DISK_PORT_NONE && port != DISK_PORT_BOOT ? SPACE_DEVICE_DISK : SPACE_DEVICE_NORMAL;
    } else if (any_member_on_partition(s, 5)) {
        // Partition 5 is tested before partition 3, so a space with members on both is hybrid, not
        // multi.
        s->deviceKind = SPACE_DEVICE_HYBRID;
    } else if (s->pVg != nullptr && arrays > 1 && any_member_on_partition(s, 3)) {
        s->deviceKind = SPACE_DEVICE_MULTI;
    } else {
        s->deviceKind = SPACE_DEVICE_NORMAL;
    }
    if (s->deviceKind != SPACE_DEVICE_HYBRID) return;
    const RAID_INFO *first = s->pRaidList ? s->pRaidList->pInfo : nullptr;
    // Only a hybrid space gets a redundancy other than 0. The first array alone decides: RAID 6
    // gives 2, and the rest give 1, including an unknown level, which is also logged.
    s->redundancy = 1;
    if (first == nullptr) return;
    if (first->level == RAID_LEVEL_RAID6) {
        s->redundancy = 2;
    } else if (first->level != RAID_LEVEL_RAID1 && first->level != RAID_LEVEL_RAID5) {
        VELM_LOG(LOG_ERR, "unknown RAID level: %d", first->level);
    }
}

// Sums the progress of the arrays and derives state and task from it. Flags are only added, so
// those copied from the map record stay.
void decide_status(SPACE_INFO *s) {
    uint64_t done = 0, total = 0;
    for (const RAID_LIST *n = s->pRaidList; n; n = n->pNext) {
        const RAID_INFO *r = n->pInfo;
        if (r == nullptr) continue;
        if (r->status == RAID_STATUS_CRASHED) {
            s->status.flags |= SPACE_FLAG_CRASHED;
            // A crashed array adds no progress and is not looked at for degradation.
            continue;
        }
        if (r->sync.state == RAID_SYNC_RUNNING) {
            done += r->sync.done;
            total += r->sync.total;
        } else if (r->sync.state == RAID_SYNC_PENDING) {
            // A waiting array adds to the total but not to done: one array at 40 of 100 and one
            // waiting with 100 make 40 of 200.
            total += r->sync.total;
        } else if (!redundant(r->level) || r->raidDisks == 1) {
            // Without a second copy or parity there is no resync to follow, so the progress comes
            // from the disk's dd status instead.
            uint64_t d = 0, t = 0;
            if (VELMDiskDdStatusGet(r->szPath, &d, &t) == 0) {
                done += d;
                total += t;
            }
        }
        if (r->status == RAID_STATUS_DEGRADED) s->status.flags |= SPACE_FLAG_DEGRADED;
    }
    // Any amount of work at all makes the space syncing. The task follows the first array alone,
    // even when the work belongs to a later one.
    if (total != 0) {
        s->status.state = SPACE_STATE_SYNCING;
        const RAID_INFO *first = s->pRaidList ? s->pRaidList->pInfo : nullptr;
        if (first != nullptr && redundant(first->level) && first->raidDisks > 1) {
            if (first->level == RAID_LEVEL_RAID1) {
                s->status.task = SPACE_TASK_RAID1_SYNC;
            } else if (first->level == RAID_LEVEL_RAID5 || first->level == RAID_LEVEL_RAID6 ||
                       first->level == RAID_LEVEL_RAID10) {
                s->status.task = SPACE_TASK_PARITY_SYNC;
            } else {
                s->status.task = SPACE_TASK_NONE;
            }
        } else {
            s->status.task = SPACE_TASK_NO_REDUNDANCY;
        }
    } else {
        s->status.state = SPACE_STATE_IDLE;
        s->status.task = SPACE_TASK_NONE;
    }
    if (s->pVg != nullptr && !s->pVg->isNormal) s->status.flags |= SPACE_FLAG_VG_ABNORMAL;
    s->status.done = done;
    s->status.total = total;
}

// Needs the device kind, so it runs after decide_kind. On failure the container type stays as it
// was copied from the map.
void decide_container(SPACE_INFO *s) {
    if (s->deviceKind == SPACE_DEVICE_DISK) {
        s->containerType = SPACE_CONTAINER_INTERNAL;
        return;
    }
    velm::SzListOwner disks(VLIBCSzListAlloc(512));
    if (!disks) {
        VELM_LOG(LOG_ERR, "Failed to alloc disk list");
        return;
    }
    for (const RAID_LIST *n = s->pRaidList; n; n = n->pNext)
        for (const RAID_DISK *d = n->pInfo ? n->pInfo->pDisks : nullptr; d; d = d->pNext) VLIBCSzListPush(disks.addr(), d->szName);
    int type = 0;
    if (VELMSpaceDiskListContainerType(disks.get(), &type, nullptr, nullptr) < 0) {
        VELM_LOG(LOG_DEBUG, "Failed to alloc disk list");
        return;
    }
    s->containerType = type;
}

}  // namespace

// Returns a new record that the caller owns, or null when memory runs out; p is left as it is.
// With bare set, arrays, group, size and status are not looked up, which expand_pool relies on to
// fill them from the pool.
SPACE_INFO *space_refresh(const SPACE_INFO *p, bool bare) {
    SpaceInfoOwner s(VELMSpaceInfoAlloc());
    if (!s) {
        VELM_LOG(LOG_ERR, "Failed to alloc for space '%s'(reference path: '%s'). errno=%m", p->szDevice, p->szReference);
        return nullptr;
    }
    *s = *p;
    // The plain copy above also took the pointers of p. They must be cleared before anything can
    // drop s, or its owner would free the group, the arrays and the following records of p.
    s->pNext = nullptr;
    s->pVg = nullptr;
    s->pRaidList = nullptr;
    if (!bare) {
        // An array the map names that does not run, or whose state cannot
        // be read, leaves the space without part of its data: never healthy.
        // So does a volume group that was made over more arrays than the map
        // still names (one that did not start before the map was dumped).
        bool missing = false;
        // Counts the arrays the map names, running or not, so the compare with the group's design
        // shows only those the map lacks: a group made over 2 arrays with 1 named is missing one.
        int named = 0;
        for (const RAID_LIST *n = p->pRaidList; n; n = n->pNext) {
            if (n->pInfo == nullptr) continue;
            ++named;
            RAID_INFO *live = nullptr;
            const int rc = VELMRaidInfoGet(n->pInfo->szPath, &live);
            if (rc != 1) {
                VELM_LOG(LOG_ERR, "RAID [%s] of space '%s' %s", n->pInfo->szPath, p->szDevice,
                         rc == 0 ? "does not run" : "cannot be read");
                missing = true;
                continue;
            }
            // The live array takes the uuid noted in the map, in place of the one just read.
            copy_text(live->szUuid, n->pInfo->szUuid);
            if (!raid_list_append(&s->pRaidList, live)) VELMRaidInfoFree(live);
        }
        if (p->pVg != nullptr && p->pVg->designedPvCount > named) {
            VELM_LOG(LOG_ERR, "space '%s': volume group %s was made over %d arrays, %d known", p->szDevice,
                     p->pVg->szPath, p->pVg->designedPvCount, named);
            missing = true;
        }
        if (p->pVg != nullptr && (s->pVg = vg_info_dup(p->pVg)) != nullptr) {
            // The copied group still has the volume sizes from the map, so each is read again;
            // expand_pool later hands them to the volumes.
            for (LVM_LV_INFO *lv = s->pVg->pLvList; lv; lv = lv->pNext) VELMSpaceDeviceSizeGet(lv->szDmPath, &lv->size);
        }
        switch (s->type) {
        case SPACE_TYPE_VOLUME:
        case SPACE_TYPE_ISCSI:
        case SPACE_TYPE_SSD_CACHE:
        case SPACE_TYPE_UNUSED:
            // With a volume group the size is that of the whole group; only without one is the
            // device itself asked.
            if (s->pVg != nullptr) {
                s->size = s->pVg->totalSize;
            } else {
                VELMSpaceDeviceSizeGet(s->szDevice, &s->size);
            }
            break;
        case SPACE_TYPE_POOL:
            if (s->pVg != nullptr) s->size = s->pVg->totalSize;
            break;
        default: VELM_LOG(LOG_ERR, "bad space type: %d", s->type);
        }
        // Kind comes before container, which reads it. All three need the arrays and group
        // gathered above.
        decide_kind(s.get());
        decide_status(s.get());
        // Arrays that do not run are absent from pRaidList, so decide_status could not see them;
        // the crashed flag is added here.
        if (missing) s->status.flags |= SPACE_FLAG_CRASHED;
        decide_container(s.get());
    }
    // The map uses this word where a path would stand; the reference takes its place, for bare
    // records too.
    if (strcmp(s->szPath, "@storage_pool") == 0) copy_text(s->szPath, s->szReference);
    s->szOriginDevice[0] = '\0';
    return s.release();
}

}  // namespace velm::storage::space
