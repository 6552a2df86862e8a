// Enumerating spaces: the map's spaces refreshed, pools expanded into their
// logical volumes, building spaces merged in, the filter applied and the
// layer devices filled.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/diag.h"
#include "common/root_files.h"
#include "storage/space/internal.h"
#include "velm/core/conf.h"
#include "velm/storage/disk.h"
#include "velm/storage/fs.h"
#include "velm/storage/space_layer.h"

VELM_SOURCE_NAME("space_info_enum");

using namespace velm::storage::space;

namespace {

bool is_pool(const SPACE_INFO *s) { return s->type == SPACE_TYPE_POOL; }

// The same space, judged by the type of the first.
bool same_space(const SPACE_INFO *a, const SPACE_INFO *b) {
    // The type of b is not compared, so a volume and an iSCSI record with equal paths count as the
    // same. A type outside these cases matches nothing, not even itself.
    switch (a->type) {
    case SPACE_TYPE_POOL:
    case SPACE_TYPE_SSD_CACHE:
    case SPACE_TYPE_UNUSED: return strcmp(a->szDevice, b->szDevice) == 0;
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_ISCSI: return strcmp(a->szPath, b->szPath) == 0;
    default: return false;
    }
}

// Takes over the whole status, but keeps the old flags when the new record has none. A building
// record with task 3 replaces a degraded flag by the building one; a record with task 1 has flags
// 0, so the degraded flag stays.
void carry_status(SPACE_INFO *to, const SPACE_INFO *from) {
    int32_t own = to->status.flags;
    to->status = from->status;
    to->status.flags = from->status.flags > 0 ? from->status.flags : own;
}

// Expands one refreshed pool into its logical volumes; the records that pass
// share one copy of the pool's group and one of its array list.
void expand_pool(const SPACE_INFO *parsed, const SPACE_INFO *pool, const SPACE_FILTER *filter, SpaceInfoOwner &out) {
    LVM_VG_INFO *shared_vg = nullptr;
    RAID_LIST *shared_raids = nullptr;
    for (const LVM_LV_INFO *lv = pool->pVg->pLvList; lv; lv = lv->pNext) {
        // The bare refresh only copies the map record, without asking the arrays again, and leaves
        // group and array list null. What differs per volume, or was found out for the pool, is
        // filled in below.
        SpaceInfoOwner l(space_refresh(parsed, true));
        if (!l) continue;
        l->type = static_cast<int32_t>(lv->kind & 3);
        l->size = lv->size;
        copy_text(l->szPath, lv->szReference);
        // Group path "/dev/vg1" and volume name "volume_1" give "/dev/vg1/volume_1".
        copy_text(l->szDevice, std::string(pool->pVg->szPath) + "/" + lv->szName);
        l->deviceKind = pool->deviceKind;
        l->redundancy = pool->redundancy;
        l->status = pool->status;
        l->containerType = pool->containerType;
        // The filter sees the volume as it is handed out, with the pool's
        // group and arrays: a group, array or disk condition then finds the
        // pool's volumes instead of passing over them or letting them all by.
        l->pVg = pool->pVg;
        l->pRaidList = pool->pRaidList;
        const bool passes = VELMSpaceFilterMatch(filter, l.get());
        // Both pointers were only borrowed for the filter. They must go before l can be dropped,
        // or a rejected volume would free what the pool still owns.
        l->pVg = nullptr;
        l->pRaidList = nullptr;
        if (!passes) continue;
        // The copies wait for the first volume that passes, so a pool with no match makes none.
        // Their counts start at 0 because each volume that takes a copy adds one: three passing
        // volumes end at 3.
        if (shared_vg == nullptr) {
            shared_vg = vg_info_dup(pool->pVg);
            shared_raids = raid_list_dup(pool->pRaidList);
            if (shared_vg != nullptr) shared_vg->refCount = 0;
            if (shared_raids != nullptr) shared_raids->refCount = 0;
        }
        if (shared_vg != nullptr) {
            ++shared_vg->refCount;
            l->pVg = shared_vg;
        }
        if (shared_raids != nullptr) {
            ++shared_raids->refCount;
            l->pRaidList = shared_raids;
        }
        VELMSpaceInfoPush(out.addr(), l.release());
    }
}

// Progress of a building space by its step.
void building_progress(const SPACE_BUILD_INFO *b, SPACE_INFO *n) {
    if (b->pBuildingDevices == nullptr || b->pBuildingDevices->nItem < 1) return;
    const char *first = VLIBCSzListGet(b->pBuildingDevices, 0);
    uint64_t done = 0, total = 0;
    // In this step the first item holds several names parted by spaces, and their amounts are
    // summed: 10 of 100 and 30 of 100 become 40 of 200. A disk whose status cannot be read adds
    // nothing to either sum.
    if (b->step == 2) {
        std::string names = first;
        size_t pos = 0;
        while ((pos = names.find_first_not_of(' ', pos)) != std::string::npos) {
            size_t end = names.find(' ', pos);
            std::string name = names.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
            uint64_t d = 0, t = 0;
            if (VELMDiskDdStatusGet(name.c_str(), &d, &t) == 0) {
                done += d;
                total += t;
            }
            // After the last name end is npos; the next search from there finds nothing and ends
            // the loop.
            pos = end;
        }
    } else if (b->step >= 3 && b->step <= 5) {
        if (VELMRaidRebuildProgressCaculate(b->pBuildingDevices, &done, &total) < 0)
            VELM_LOG(LOG_ERR, "Failed to get RAID building status");
    } else if (b->step == 6) {
        VELMFSMkfsStatusGet(first, &done, &total);
    } else if (b->step == 7) {
        // The fraction is cut off, so 42.7 percent becomes 42 of 100. A failed query reads as 0 of
        // 100.
        float percent = 0;
        if (VELMFSExpandProgress(first, &percent) == 0) done = static_cast<uint64_t>(percent);
        total = 100;
    } else if (b->step >= 8 && b->step <= 13) {
        // Here done is 1 while total stays 0, so a reader must check total before dividing by it.
        done = 1;
    } else {
        return;
    }
    n->status.done = done;
    n->status.total = total;
}

// The array a space creation is building, from its building file.
void building_array(const SPACE_BUILD_INFO *b, SPACE_INFO *n) {
    RAID_INFO *info = VELMRaidInfoAlloc();
    if (info == nullptr) {
        VELM_LOG(LOG_ERR, "failed to alloc RAID info");
        return;
    }
    const int disks = b->pDisks ? b->pDisks->nItem : 0;
    info->level = b->raidLevel;
    // A spare without any disk must not make the count negative.
    info->raidDisks = b->isAddSpare && disks > 0 ? disks - 1 : disks;
    // tail addresses the pointer the next member goes into, which keeps the members in the order
    // of pDisks. With four disks and a spare being added, raidDisks is 3, slots 0 to 2 are in sync
    // and the last disk, slot 3, is the spare.
    RAID_DISK **tail = &info->pDisks;
    for (int i = 0; i < disks; ++i) {
        auto *member = static_cast<RAID_DISK *>(calloc(1, sizeof(RAID_DISK)));
        if (member == nullptr) {
            VELM_LOG(LOG_ERR, "failed to alloc, errno=%m");
            break;
        }
        copy_text(member->szName, VLIBCSzListGet(b->pDisks, i));
        member->state = b->isAddSpare && i == disks - 1 ? RAID_DISK_SPARE : RAID_DISK_IN_SYNC;
        member->slot = i;
        *tail = member;
        tail = &member->pNext;
    }
    // Once appended, the array belongs to the record; if the append fails it is still ours to
    // free.
    if (!raid_list_append(&n->pRaidList, info)) VELMRaidInfoFree(info);
}

// Turns one entry of the building file into a space record that the caller owns. Which of path,
// device and reference are filled depends on the type, and must fit what same_space compares for
// that type.
SPACE_INFO *building_record(const SPACE_BUILD_INFO *b) {
    SPACE_INFO *n = VELMSpaceInfoAlloc();
    if (n == nullptr) {
        VELM_LOG(LOG_ERR, "Failed to alloc for space '%s'(type: '%d'). errno=%m", b->szPath, b->spaceType);
        return nullptr;
    }
    n->type = b->spaceType;
    n->deviceKind = b->deviceType;
    n->status.state = SPACE_STATE_BUILDING;
    n->status.task = b->buildTask;
    n->status.step = b->step;
    n->status.pid = b->pid;
    n->status.flags = b->buildTask == 3 || b->buildTask == 15 ? SPACE_FLAG_BUILDING : 0;
    switch (b->spaceType) {
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_ISCSI:
        copy_text(n->szPath, b->szPath);
        copy_text(n->szReference, b->szPoolPath);
        // With the pool path as device too, merge_building can also carry this status to records
        // whose reference is that pool.
        if (VLIBCConfSupportRaidGroup()) copy_text(n->szDevice, b->szPoolPath);
        break;
    case SPACE_TYPE_POOL:
    case SPACE_TYPE_UNUSED:
        copy_text(n->szDevice, b->szPath);
        copy_text(n->szReference, b->szPath);
        break;
    case SPACE_TYPE_SSD_CACHE: copy_text(n->szDevice, b->szPath); break;
    default: break;
    }
    building_progress(b, n);
    // Other tasks and device kinds leave pRaidList null, so a filter on an array path does not
    // match those records.
    if (b->buildTask == 1 && (b->deviceType == 1 || b->deviceType == 2 || b->deviceType == 6)) building_array(b, n);
    return n;
}

// Merges the building spaces into the enumerated list; the ones kept are
// appended.
void merge_building(SPACE_INFO *&list, SPACE_INFO *building) {
    // The order of the passes matters. This one gives a pool's building status to the pool and to
    // the records that refer to it; the next one overwrites that with a volume's own building
    // status, so the closer match wins.
    for (SPACE_INFO *n = building; n; n = n->pNext)
        for (SPACE_INFO *s = list; s; s = s->pNext)
            if ((is_pool(s) && same_space(s, n)) || strcmp(n->szDevice, s->szReference) == 0) carry_status(s, n);
    for (SPACE_INFO *n = building; n; n = n->pNext)
        for (SPACE_INFO *s = list; s; s = s->pNext)
            if (!is_pool(s) && same_space(s, n)) carry_status(s, n);
    // A cache record carries the id of its volume in szPath. A volume with task 3 or 18 therefore
    // passes its status on to the first cache with that id. This runs after both passes above,
    // since they set the task it tests.
    for (SPACE_INFO *v = list; v; v = v->pNext) {
        if ((v->type != SPACE_TYPE_VOLUME && v->type != SPACE_TYPE_ISCSI) ||
            (v->status.task != 3 && v->status.task != 18))
            continue;
        char *uuid = VELMSpaceUuidGet(v);
        if (uuid == nullptr) continue;
        std::string id(uuid, strnlen(uuid, 255));
        free(uuid);
        for (SPACE_INFO *c = list; c; c = c->pNext) {
            if (c->type == SPACE_TYPE_SSD_CACHE && id == c->szPath) {
                carry_status(c, v);
                break;
            }
        }
    }
    // Each building record ends here, either appended to the list or freed, so the caller must not
    // use the building chain afterwards.
    while (building != nullptr) {
        SPACE_INFO *n = building;
        building = n->pNext;
        n->pNext = nullptr;
        bool listed = false;
        // The list grows during this loop, so a second building record for the same new space
        // finds the first one listed and is freed.
        for (SPACE_INFO *s = list; s && !listed; s = s->pNext) listed = same_space(s, n);
        int task = n->status.task;
        // Only these tasks may add a space the list lacks. With any other task the record has
        // served its purpose once its status was carried over.
        if (!listed && (task == 1 || task == 2 || task == 15 || task == 17)) {
            VELMSpaceInfoPush(&list, n);
        } else {
            VELMSpaceInfoFree(n);
        }
    }
}

}  // namespace

namespace velm::storage::space {

bool tmp_space_folder_trusted() {
    struct stat st {};
    // A folder that does not exist yet passes; any other failure to look at it refuses. lstat does
    // not follow a symbolic link, so a link in the folder's place is refused as well.
    if (lstat(SPACE_TMP_FOLDER, &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode) || !velm::is_root_only(st)) {
        VELM_LOG(LOG_ERR, "refusing %s: not a folder that root alone may write", SPACE_TMP_FOLDER);
        return false;
    }
    return true;
}

bool tmp_space_trusted(const char *file) {
    // The folder comes first: the owner and mode of a file say little if others could replace it
    // through its folder.
    if (!tmp_space_folder_trusted()) return false;
    struct stat st {};
    if (lstat(file, &st) != 0) return errno == ENOENT;
    if (!S_ISREG(st.st_mode) || !velm::is_root_only(st)) {
        VELM_LOG(LOG_ERR, "refusing %s: not a file that root alone may write", file);
        return false;
    }
    return true;
}

}  // namespace velm::storage::space

// Returns the number of records in *ppList, which the caller then owns. *ppList must be null on
// entry and is written only on success, so a failed call leaves nothing to free.
extern "C" int VELMSpaceInfoEnum(const SPACE_FILTER *pFilter, SPACE_INFO **ppList) {
    if (ppList == nullptr || *ppList != nullptr) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    if (!tmp_space_trusted(SPACE_MAPPING_FILE)) return VLIBC_FAIL(VELMERR_ACCESS);
    SPACE_FILTER filter{};
    // Works on a copy of the filter, so the device can be redirected to mapped without touching
    // the caller's. mapped has to live as long as filter, which points into it.
    if (pFilter != nullptr) filter = *pFilter;
    char mapped[128] = {};
    if (filter.szDevice != nullptr && VELMVirtualSpaceLayerSpacepathGet(filter.szDevice, mapped, sizeof mapped) == 0)
        filter.szDevice = mapped;

    SpaceInfoOwner parsed;
    {
        SPACE_INFO *raw = nullptr;
        int rc = VELMSpaceMapFileParse(SPACE_MAPPING_FILE, &raw);
        // Taken over before rc is looked at, so whatever a failed parse left in raw is released
        // too.
        parsed.reset(raw);
        if (rc < 0) {
            VELM_LOG(LOG_ERR, "failed to parse spaces of /tmp/space/space_mapping.xml");
            VELM_LOG(LOG_ERR, "Failed to enum spaces from mapping file");
            return -1;
        }
    }
    SpaceInfoOwner list;
    for (const SPACE_INFO *p = parsed.get(); p; p = p->pNext) {
        SpaceInfoOwner s(space_refresh(p, false));
        if (!s) continue;
        switch (s->type) {
        case SPACE_TYPE_VOLUME:
        case SPACE_TYPE_ISCSI:
        case SPACE_TYPE_SSD_CACHE:
        case SPACE_TYPE_UNUSED: break;
        case SPACE_TYPE_POOL:
            // The pool is expanded before it meets the filter itself, so a filter for volumes
            // finds them even though the pool fails it. The volumes land in front of their pool in
            // the list.
            if (s->pVg != nullptr && s->pRaidList != nullptr) expand_pool(p, s.get(), &filter, list);
            break;
        // This continue belongs to the for loop: the space is logged and left out, and the
        // enumeration goes on.
        default: VELM_LOG(LOG_ERR, "bad space type: %s(%d) ", s->szDevice, s->type); continue;
        }
        if (!VELMSpaceFilterMatch(&filter, s.get())) continue;
        VELMSpaceInfoPush(list.addr(), s.release());
    }

    SPACE_BUILD_INFO *raw_build = nullptr;
    if (VELMSpaceBuildFileGet(&raw_build) < 0) {
        VELM_LOG(LOG_ERR, "failed to parse building space file");
        VELM_LOG(LOG_ERR, "Failed to enum spaces from building file");
        return -1;
    }
    BuildInfoOwner build(raw_build);
    SPACE_INFO *building = nullptr;
    for (const SPACE_BUILD_INFO *b = build.get(); b; b = b->pNext)
        if (SPACE_INFO *n = building_record(b)) VELMSpaceInfoPush(&building, n);
    // From here plain pointers hold the lists, as merge_building appends to one and uses up the
    // other. No return may come before the loop below has emptied merged.
    SPACE_INFO *merged = list.release();
    merge_building(merged, building);

    // The filter once more: merged and appended records must pass it too.
    SPACE_INFO *kept = nullptr;
    int count = 0;
    while (merged != nullptr) {
        SPACE_INFO *s = merged;
        merged = s->pNext;
        // Cut the node loose first: VELMSpaceInfoFree would otherwise free the rest of the chain
        // with it.
        s->pNext = nullptr;
        if (!VELMSpaceFilterMatch(&filter, s)) {
            VELMSpaceInfoFree(s);
            continue;
        }
        // A failed check is only logged; the record is still kept and counted.
        if (VELMVirtualSpaceInfoCheck(s) < 0)
            VELM_LOG(LOG_ERR, "failed to check virtual space. " VELM_ERR_FMT, VELM_ERR_ARGS);
        VELMSpaceInfoPush(&kept, s);
        ++count;
    }
    *ppList = kept;
    return count;
}

// The type constants work as bits here, so one mask can ask for several types at once. mask is a
// local whose address goes into the filter, which is enough because the filter is not used after
// the call.
extern "C" int VELMSpaceInfoEnumByType(int typeMask, SPACE_INFO **ppList) {
    int32_t mask = typeMask;
    SPACE_FILTER filter{};
    filter.pTypeMask = &mask;
    return VELMSpaceInfoEnum(&filter, ppList);
}

extern "C" int VELMSpaceInfoGet(const char *szDevice, SPACE_INFO **ppList) {
    if (szDevice == nullptr || ppList == nullptr || *ppList != nullptr) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    SPACE_FILTER filter{};
    filter.szDevice = const_cast<char *>(szDevice);
    int count = VELMSpaceInfoEnum(&filter, ppList);
    if (count < 0) {
        VELM_LOG(LOG_DEBUG, "Failed to FILTER space info: %s", szDevice);
        return -1;
    }
    // The count is reduced to found or not found; *ppList may still hold more than one record.
    return count > 0 ? 1 : 0;
}
