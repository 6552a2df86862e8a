// Rebuilding the space map from the running arrays, the volume groups, the
// space blocks on the member disks and the pool metadata; with it the
// history copy and the meta status file.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "common/owners.h"
#include "common/diag.h"
#include "platform/platform.h"
#include "storage/space/internal.h"
#include "velm/core/conf.h"
#include "velm/core/lock.h"
#include "velm/storage/disk.h"
#include "velm/storage/fs.h"

VELM_SOURCE_NAME("space_map_file_dump");

using namespace velm::storage::space;

namespace {

constexpr int kHistoryKept = 20;

SPACE_INFO *find_device(SPACE_INFO *list, const char *device) {
    for (SPACE_INFO *s = list; s; s = s->pNext)
        if (strcmp(s->szDevice, device) == 0) return s;
    return nullptr;
}

// A space taken from the current map, with the path the map gives its kind.
SPACE_INFO *with_map_path(SPACE_INFO *taken) {
    if (taken->type == SPACE_TYPE_POOL) copy_text(taken->szPath, "@storage_pool");
    if (taken->type == SPACE_TYPE_UNUSED) copy_text(taken->szPath, "@unused");
    if (taken->type == SPACE_TYPE_SSD_CACHE) copy_text(taken->szPath, "@ssd_cache");
    return taken;
}

// Takes the space an array belongs to from the current map, for an array
// whose own block cannot say: its pool, cache or unused space first, else
// the volume or LUN standing on it alone.
SPACE_INFO *carry_over(const RAID_INFO *raid, SPACE_INFO *fresh) {
    const int masks[2] = {SPACE_TYPE_POOL | SPACE_TYPE_SSD_CACHE | SPACE_TYPE_UNUSED,
                          SPACE_TYPE_VOLUME | SPACE_TYPE_ISCSI};
    for (int pass = 0; pass < 2; ++pass) {
        int32_t mask = masks[pass];
        SPACE_FILTER filter{};
        filter.pTypeMask = &mask;
        filter.szRaidPath = const_cast<char *>(raid->szPath);
        SPACE_INFO *found = nullptr;
        if (VELMSpaceInfoEnum(&filter, &found) < 0) {
            if (pass == 0) {
                VELM_LOG(LOG_ERR, "failed to enum pool. " VELM_ERR_FMT, VELM_ERR_ARGS);
            } else {
                VELM_LOG(LOG_ERR, "failed to enum volume/Lun. " VELM_ERR_FMT, VELM_ERR_ARGS);
            }
            return nullptr;
        }
        SpaceInfoOwner owner(found);
        SPACE_INFO *s = found;
        if (s == nullptr || find_device(fresh, s->szDevice) != nullptr) continue;
        if (pass == 1 && strcmp(s->szDevice, s->szReference) != 0) continue;
        SPACE_INFO *head = owner.release();
        SPACE_INFO *taken = VELMSpaceSplitFromList(&head, s);
        VELMSpaceInfoFree(head);
        return with_map_path(taken);
    }
    return nullptr;
}

void add_meta(SPACE_META **metas, const char *reference, const char *desc, const char *reuse) {
    SPACE_META *m = VELMSpaceMetaAlloc();
    if (m == nullptr) {
        VELM_LOG(LOG_ERR, "failed to alloc space meta, errno=%m");
        return;
    }
    copy_text(m->szReference, reference);
    copy_text(m->szDesc, desc);
    copy_text(m->szReuseSpaceId, reuse);
    VELMSpaceMetaPush(metas, m);
}

// The descriptions of a pool's volumes, from its metadata store.
void pool_volume_metas(const SPACE_INFO *pool, SPACE_META **metas) {
    velm::SzHashOwner hash(VLIBCSzHashAlloc(1024));
    velm::SzListOwner keys(VLIBCSzListAlloc(128));
    if (!hash) {
        VELM_LOG(LOG_ERR, "failed to alloc hash");
        return;
    }
    if (!keys) {
        VELM_LOG(LOG_ERR, "failed to alloc list");
        return;
    }
    int rc = VELMSpacePoolMetaEnum(pool->szDevice, hash.addr());
    if (rc < 0) {
        VELM_LOG(LOG_ERR, "failed to enum pool meta of '%s'", pool->szDevice);
        return;
    }
    rc = VLIBCSzHashEnumKey(hash.get(), keys.addr());
    if (rc < 0) {
        VELM_LOG(LOG_ERR, "failed to enum key of hash");
        return;
    }
    for (int i = 0; i < keys->nItem; ++i) {
        const char *key = VLIBCSzListGet(keys.get(), i);
        if (strncmp(key, "volume_", 7) != 0) continue;
        std::string reference = std::string(pool->szDevice) + "/" + key;
        add_meta(metas, reference.c_str(), VLIBCSzHashGetValue(hash.get(), key), "");
    }
}

// The volume group of a new space from its block, with the listed group's
// sizes and logical volumes when LVM reports it.
LVM_VG_INFO *space_group(const VELM_BLOCK *block, const LVM_VG_SB *listed) {
    LVM_VG_INFO *vg = VELMLvmVgInfoAlloc();
    if (vg == nullptr) {
        VELM_LOG(LOG_ERR, "Failed to alloc LVM VG info, errno=%m");
        return nullptr;
    }
    copy_text(vg->szPath, block->szVgPath);
    copy_text(vg->szName, strlen(block->szVgPath) > 5 ? block->szVgPath + 5 : "");
    copy_text(vg->szUuid, block->szVgUuid);
    vg->designedPvCount = static_cast<int>(block->pvCount);
    vg->isNormal = 0;
    if (listed == nullptr) return vg;
    vg->totalSize = listed->size;
    vg->freeSize = listed->freeSize;
    vg->extentSize = listed->extentSize;
    vg->isNormal = 1;
    vg->pLvList = listed->pLvList ? VELMLvmLvInfoDup(listed->pLvList) : nullptr;
    for (LVM_LV_INFO *lv = vg->pLvList; lv; lv = lv->pNext) {
        POOL_LV_CONTEXT ctx{block, lv, vg->szPath};
        char path[1024] = {};
        int type = 0;
        if (VELMSpacePoolLvNameParse(&ctx, path, sizeof path, &type) == 0) {
            lv->kind = static_cast<uint32_t>(type);
            copy_text(lv->szReference, path);
        }
    }
    return vg;
}

const LVM_VG_SB *listed_group(LVM_VG_SB_LIST *groups, const char *uuid, const char *pv_path) {
    LVM_VG_SB_KEY key{uuid, pv_path};
    LVM_VG_SB *found = nullptr;
    if (groups == nullptr || VELMLvmVgSbListSearch(groups, &key, &found) != 1) return nullptr;
    return found;
}

// The block a large array (numbered 101 and above) stands for; false skips
// it, and `unknown` tells that its group could not be searched.
bool large_array_block(const RAID_INFO *raid, int md, LVM_VG_SB_LIST *groups, VELM_BLOCK *block, bool &unknown) {
    block->type = SPACE_TYPE_VOLUME;
    VLIBCSzListPush(&block->pRaidUuids, raid->szUuid);
    LVM_VG_SB *vg = nullptr;
    if (groups != nullptr) {
        LVM_VG_SB_KEY key{nullptr, raid->szPath};
        int rc = VELMLvmVgSbListSearch(groups, &key, &vg);
        if (rc < 0) {
            VELM_LOG(LOG_ERR, "Failed to search LVM sb of '%s'", raid->szPath);
            unknown = true;
            return false;
        }
        if (rc != 1) vg = nullptr;
    }
    if (vg == nullptr) {
        snprintf(block->szReference, sizeof block->szReference, "/volumeX%d", md - 100);
        return true;
    }
    int number = path_number(vg->szPath, "/dev/vg");
    if (number < 0) {
        VELM_LOG(LOG_ERR, "bad vg path: '%s'", vg->szPath);
        return false;
    }
    snprintf(block->szReference, sizeof block->szReference, "/volume%d", number);
    block->hasLvm = 1;
    copy_text(block->szVgPath, vg->szPath);
    copy_text(block->szVgUuid, vg->szUuid);
    return true;
}

// A new space for an array and its block.
SPACE_INFO *new_space(const RAID_INFO *raid, const VELM_BLOCK *block, LVM_VG_SB_LIST *groups) {
    SpaceInfoOwner s(VELMSpaceInfoAlloc());
    if (!s) return nullptr;
    RAID_INFO *copy = VELMRaidInfoDup(raid);
    if (copy == nullptr || !raid_list_append(&s->pRaidList, copy)) {
        VELM_LOG(LOG_ERR, "failed to dup RAID");
        VELMRaidInfoFree(copy);
        return nullptr;
    }
    s->type = static_cast<int32_t>(block->type);
    switch (s->type) {
    case SPACE_TYPE_SSD_CACHE: copy_text(s->szPath, std::string("@ssd_cache:") + block->szReference); break;
    case SPACE_TYPE_UNUSED: copy_text(s->szPath, "@unused"); break;
    case SPACE_TYPE_POOL: copy_text(s->szPath, "@storage_pool"); break;
    default: copy_text(s->szPath, block->szReference);
    }
    if (block->hasLvm) {
        s->pVg = space_group(block, listed_group(groups, block->szVgUuid, nullptr));
        if (s->pVg == nullptr) return nullptr;
    }
    switch (s->type) {
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_ISCSI:
    case SPACE_TYPE_SSD_CACHE:
    case SPACE_TYPE_UNUSED:
        copy_text(s->szDevice, block->hasLvm ? std::string(block->szVgPath) + "/lv" : std::string(raid->szPath));
        break;
    case SPACE_TYPE_POOL: copy_text(s->szDevice, block->hasLvm ? block->szVgPath : raid->szPath); break;
    default: VELM_LOG(LOG_ERR, "unknown space type: %d", s->type); return nullptr;
    }
    copy_text(s->szReference, s->szDevice);
    return s.release();
}

// The arrays a space's block names, by the space's device.
using NamedArrays = std::vector<std::pair<std::string, std::vector<std::string>>>;

bool names(const NamedArrays &named, const char *device, const char *uuid) {
    for (const auto &[d, uuids] : named)
        if (d == device) return std::find(uuids.begin(), uuids.end(), uuid) != uuids.end();
    return false;
}

// An array that did not start stays in the map with the space whose block
// names it, as the previous map knew it (path, UUID, level), so the space
// is listed as missing it instead of as a healthy space over fewer arrays.
void keep_arrays_not_running(SPACE_INFO *fresh, const NamedArrays &named) {
    SpaceInfoOwner previous;
    if (!mapped_spaces(previous)) return;
    for (const SPACE_INFO *old = previous.get(); old; old = old->pNext) {
        SPACE_INFO *now = find_device(fresh, old->szDevice);
        if (now == nullptr) continue;
        for (const RAID_LIST *n = old->pRaidList; n; n = n->pNext) {
            const RAID_INFO *r = n->pInfo;
            if (r == nullptr || has_array(now, r->szPath) || !names(named, now->szDevice, r->szUuid)) continue;
            if (VELMRaidIsDetected(r->szPath) == 1) continue;
            VELM_LOG(LOG_ERR, "RAID [%s] of space '%s' does not run: kept in the map", r->szPath, now->szDevice);
            RAID_INFO *copy = VELMRaidInfoDup(r);
            if (copy == nullptr || !raid_list_append(&now->pRaidList, copy)) VELMRaidInfoFree(copy);
        }
    }
}

// The previous map, read once when an array cannot be read now.
class PreviousMap {
public:
    // The space the previous map lists with the array, or null; `failed`
    // when the map cannot be read.
    SPACE_INFO *space_of(const char *md_path, bool &failed) {
        if (!read_) {
            read_ = true;
            ok_ = mapped_spaces(spaces_);
        }
        failed = !ok_;
        for (SPACE_INFO *s = spaces_.get(); s && ok_; s = s->pNext)
            if (has_array(s, md_path)) return s;
        return nullptr;
    }
    // The spaces of the previous map not yet taken; null when it cannot be
    // read.
    SPACE_INFO *rest() {
        bool failed = false;
        space_of("", failed);
        return failed ? nullptr : spaces_.get();
    }
    // Takes the space out of the previous map, for the new one.
    SPACE_INFO *take(SPACE_INFO *s) {
        SPACE_INFO *head = spaces_.release();
        SPACE_INFO *taken = VELMSpaceSplitFromList(&head, s);
        spaces_.reset(head);
        return with_map_path(taken);
    }

private:
    SpaceInfoOwner spaces_;
    bool read_ = false, ok_ = false;
};

const RAID_INFO *array_of(const SPACE_INFO *space, const char *md_path) {
    for (const RAID_LIST *n = space->pRaidList; n; n = n->pNext)
        if (n->pInfo && strcmp(n->pInfo->szPath, md_path) == 0) return n->pInfo;
    return nullptr;
}

// Puts the array's record into the space, in place of the one it had.
void put_array(SPACE_INFO *space, RAID_INFO *copy) {
    for (RAID_LIST *n = space->pRaidList; n; n = n->pNext) {
        if (n->pInfo && strcmp(n->pInfo->szPath, copy->szPath) == 0) {
            VELMRaidInfoFree(n->pInfo);
            n->pInfo = copy;
            return;
        }
    }
    if (!raid_list_append(&space->pRaidList, copy)) {
        VELM_LOG(LOG_ERR, "Failed to push RAID info [%s] into list, errno=%m", copy->szPath);
        VELMRaidInfoFree(copy);
    }
}

// The single volume of a model without RAID, or null.
SPACE_INFO *single_volume(bool &failed) {
    char device[128] = {};
    if (VLIBCConfSupportUbifsVolume()) {
        copy_text(device, "ubi0:volume1");
    } else {
        if (VELMDiskFirstDataDevicePathGet(device, sizeof device) < 0) {
            VELM_LOG(LOG_ERR, "unable to get data partition");
            failed = true;
            return nullptr;
        }
        if (access(device, F_OK) != 0 || VELMFSTypeGetFromDisk(device) < 0) {
            VELM_LOG(LOG_DEBUG, "%s not exist or velm block not found", device);
            return nullptr;
        }
    }
    SPACE_INFO *s = VELMSpaceInfoAlloc();
    if (s == nullptr) return nullptr;
    s->type = SPACE_TYPE_VOLUME;
    copy_text(s->szPath, "/volume1");
    copy_text(s->szDevice, device);
    copy_text(s->szReference, device);
    return s;
}

// Root writes the map inside /tmp: only into a folder that root owns and no
// one else may write, so a folder or link made first by a user cannot
// redirect it.
bool write_history(const SPACE_INFO *list) {
    mode_t old = umask(0);
    int rc = mkdir(SPACE_HISTORY_FOLDER, 0700);
    umask(old);
    if (rc != 0 && errno != EEXIST) {
        VELM_LOG(LOG_ERR, "Failed to mkdir : /etc/space , errno=%m");
        return false;
    }
    time_t now = velm::platform::now();
    struct tm local {};
    char stamp[32] = "";
    localtime_r(&now, &local);
    strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
    const std::string path = std::string(SPACE_HISTORY_FOLDER "/space_history_") + stamp + ".xml";
    if (!replace_file(path.c_str(), map_document(list, true), kVelmSourceName)) {
        VELM_LOG(LOG_ERR, "Failed to rename '%s' to '%s', errno=%m", (path + ".tmp").c_str(), path.c_str());
        return false;
    }
    velm::UniqueDir dir(opendir(SPACE_HISTORY_FOLDER));
    if (!dir) {
        VELM_LOG(LOG_ERR, "Failed to opendir '%s', errno=%m", SPACE_HISTORY_FOLDER);
        return true;
    }
    std::vector<std::string> names;
    while (dirent *e = readdir(dir.get())) {
        std::string name = e->d_name;
        if (name.size() < 14 || name.compare(0, 13, "space_history") != 0) continue;
        struct stat st {};
        if (lstat((std::string(SPACE_HISTORY_FOLDER "/") + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (size_t i = 0; i + kHistoryKept < names.size(); ++i)
        unlink((std::string(SPACE_HISTORY_FOLDER "/") + names[i]).c_str());
    return true;
}

int write_files(const SPACE_INFO *list, const SPACE_META *metas) {
    if (VLIBCFileLock(VLIBC_LOCK_SPACE | VLIBC_LOCK_MODE_EXCLUSIVE, 50) < 0) {
        VLIBC_ERR_SET(VELMERR_LOCK);
        VELM_LOG(LOG_ERR, "Cannot lock for volume/iSCSI description file. errno=[%X]", VLIBCErrGet());
        return -1;
    }
    int result = 0;
    if (VELMSpaceTmpFolderCreate() < 0) {
        VELM_LOG(LOG_ERR, "Failed to create '/tmp/space'");
        result = -1;
    } else if (!tmp_space_writable() || !replace_file(SPACE_MAPPING_FILE, map_document(list, false), kVelmSourceName)) {
        VELM_LOG(LOG_ERR,
                 "Failed to rename /tmp/space/space_mapping.xml.tmp to /tmp/space/space_mapping.xml, errno=%m");
        result = -1;
    } else if (!write_history(list)) {
        result = -1;
    } else if (VELMSpaceMetaDump2file(metas) < 0) {
        VELM_LOG(LOG_ERR, "Failed to dump space meta data");
    }
    if (VLIBCFileUnlock(VLIBC_LOCK_SPACE) < 0)
        VELM_LOG(LOG_ERR, "Failed to unlock for volume/iSCSI description file. errno=[%X]", VLIBCErrGet());
    return result;
}

}  // namespace

extern "C" int VELMSpaceMapFileDump(void) {
    SpaceInfoOwner fresh;
    SpaceMetaOwner metas;
    int count = 0;
    auto append = [&](SPACE_INFO *s) {
        VELMSpaceInfoPush(fresh.addr(), s);
        ++count;
    };
    auto add_metas = [&](auto fill) {
        fill(metas.addr());
    };

    SpaceInfoOwner single;
    if (!VLIBCConfSupportRaid()) {
        bool failed = false;
        single.reset(single_volume(failed));
        if (failed) return -1;
    }
    LVM_VG_SB_LIST *raw_groups = nullptr;
    if (VELMLvmVgSbEnum(&raw_groups) < 0) {
        VELM_LOG(LOG_ERR, "Failed to enum LVM VG list");
        return -1;
    }
    VgSbListOwner groups(raw_groups);
    RAID_LIST *raw_raids = nullptr;
    // An array whose status or members cannot be read is not "no array": it
    // keeps its last known record below, like one whose identity cannot be
    // read, and the others are brought up to date.
    std::vector<std::string> unreadable, unknown;
    int arrays = velm::storage::raid_info_enum_known(&raw_raids, &unknown);
    RaidListOwner raids(raw_raids);
    if (arrays < 0) {
        VELM_LOG(LOG_ERR, "Failed to enum RAID list " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    for (const std::string &path : unknown) {
        VELM_LOG(LOG_ERR, "The state of '%s' cannot be read", path.c_str());
        if (!is_system_array(path.c_str())) unreadable.push_back(path);
    }
    SpaceBlockOwner block(VELMSpaceBlockAlloc());
    if (!block) {
        VELM_LOG(LOG_ERR, "Failed to alloc space block");
        return -1;
    }
    NamedArrays named;
    PreviousMap previous;
    // A space of the previous map into the new one, with its description.
    auto carry_from_previous = [&](SPACE_INFO *old) {
        SPACE_INFO *carried = previous.take(old);
        SPACE_META *meta = nullptr;
        if (VELMSpaceMetaGet(carried->szDevice, &meta) == 0 && meta != nullptr)
            add_metas([&](SPACE_META **m) { add_meta(m, carried->szDevice, meta->szDesc, meta->szReuseSpaceId); });
        VELMSpaceMetaFree(meta);
        append(carried);
    };
    // A running array whose identity or block cannot be read now (no member
    // answers) is not "no space": its space keeps the record the map being
    // replaced has of it, and every other space is brought up to date. Only
    // an array the previous map does not know keeps the whole map as it is.
    auto keep_last_known = [&](const char *md_path) {
        // Already kept with its space, carried whole for another of its
        // arrays.
        for (const SPACE_INFO *s = fresh.get(); s; s = s->pNext)
            if (has_array(s, md_path)) return true;
        bool failed = false;
        SPACE_INFO *old = previous.space_of(md_path, failed);
        if (old == nullptr) {
            VELM_LOG(LOG_ERR, "'%s' cannot be read and the map has no record of it: the map is kept", md_path);
            return false;
        }
        VELM_LOG(LOG_ERR, "'%s' cannot be read: space '%s' keeps its last known record", md_path, old->szDevice);
        if (SPACE_INFO *now = find_device(fresh.get(), old->szDevice)) {
            if (!has_array(now, md_path)) {
                if (RAID_INFO *copy = VELMRaidInfoDup(array_of(old, md_path))) put_array(now, copy);
            }
            return true;
        }
        carry_from_previous(old);
        return true;
    };
    for (const RAID_LIST *node = raids.get(); node; node = node->pNext) {
        RAID_INFO *raid = node->pInfo;
        if (raid == nullptr || is_system_array(raid->szPath)) continue;
        if (raid->pDisks == nullptr) {
            SPACE_INFO *carried = carry_over(raid, fresh.get());
            if (carried == nullptr) continue;
            SPACE_META *old = nullptr;
            if (VELMSpaceMetaGet(carried->szDevice, &old) == 0 && old != nullptr) {
                add_metas([&](SPACE_META **m) { add_meta(m, carried->szDevice, old->szDesc, old->szReuseSpaceId); });
            }
            VELMSpaceMetaFree(old);
            append(carried);
            continue;
        }
        const int known = VELMRaidUuidGet(raid->szPath, raid->szUuid, sizeof raid->szUuid);
        if (known < 0) {
            VELM_LOG(LOG_ERR, "Failed to read the UUID of '%s'", raid->szPath);
            unreadable.emplace_back(raid->szPath);
            continue;
        }
        if (known == 0) continue;
        VELMSpaceBlockReset(block.get());
        int md = path_number(raid->szPath, "/dev/md");
        if (md < 0) {
            VELM_LOG(LOG_ERR, "Failed to get mdId: %s", raid->szPath);
            continue;
        }
        if (md < 101) {
            int rc = VELMSpaceRaidBlockGet(raid, block.get());
            if (rc < 0) {
                VELM_LOG(LOG_ERR, "No member of '%s' can be read", raid->szPath);
                unreadable.emplace_back(raid->szPath);
                continue;
            }
            if (rc != 1) {
                VELM_LOG(LOG_ERR, "Failed to get VELM-block of '%s', ret=%d", raid->szPath, rc);
                VELM_LOG(LOG_ERR, "Failed to get velm block: %s", raid->szPath);
                continue;
            }
        } else if (bool unknown = false; !large_array_block(raid, md, groups.get(), block.get(), unknown)) {
            if (unknown) unreadable.emplace_back(raid->szPath);
            continue;
        }
        if (block->hasLvm) {
            SPACE_INFO *owner = nullptr;
            for (SPACE_INFO *s = fresh.get(); s && !owner; s = s->pNext)
                if (s->pVg != nullptr && strcmp(s->pVg->szUuid, block->szVgUuid) == 0) owner = s;
            if (owner != nullptr) {
                // Its place in a space kept from the previous map (another
                // array of it could not be read) is brought up to date.
                RAID_INFO *copy = VELMRaidInfoDup(raid);
                if (copy == nullptr) {
                    VELM_LOG(LOG_ERR, "Failed to push RAID info [%s] into list, errno=%m", raid->szPath);
                } else {
                    put_array(owner, copy);
                }
                continue;
            }
            if (listed_group(groups.get(), block->szVgUuid, nullptr) == nullptr) {
                if (SPACE_INFO *carried = carry_over(raid, fresh.get())) {
                    append(carried);
                    continue;
                }
            }
        }
        SPACE_INFO *s = new_space(raid, block.get(), groups.get());
        if (s == nullptr) continue;
        named.emplace_back(s->szDevice, std::vector<std::string>{});
        for (int i = 0; block->pRaidUuids && i < block->pRaidUuids->nItem; ++i)
            named.back().second.emplace_back(VLIBCSzListGet(block->pRaidUuids, i));
        if (s->type == SPACE_TYPE_POOL) add_metas([&](SPACE_META **m) { pool_volume_metas(s, m); });
        if (s->type != SPACE_TYPE_SSD_CACHE) {
            add_metas([&](SPACE_META **m) { add_meta(m, s->szDevice, block->szDesc, block->szReuseSpaceId); });
        }
        append(s);
    }
    // Arrays whose state cannot be read keep their records, in the spaces
    // made above from their readable partners when there are some.
    for (const std::string &path : unreadable)
        if (!keep_last_known(path.c_str())) return -1;
    keep_arrays_not_running(fresh.get(), named);
    // A space none of whose arrays started (after a restart, say) keeps its
    // place too, as long as a partition still carries one of them: its data
    // is there. A deleted space's arrays carry no superblock any more.
    std::vector<std::pair<std::string, std::string>> superblocks;
    bool scanned = false;
    for (SPACE_INFO *old = previous.rest(), *next = nullptr; old; old = next) {
        next = old->pNext;
        if (old->pRaidList == nullptr || find_device(fresh.get(), old->szDevice) != nullptr) continue;
        bool running = false, on_disk = false;
        for (const RAID_LIST *n = old->pRaidList; n && !running; n = n->pNext) {
            if (n->pInfo == nullptr) continue;
            running = VELMRaidIsDetected(n->pInfo->szPath) == 1;
            if (!scanned) {
                scanned = true;
                (void)superblocks_on_partitions(superblocks);  // logged; none found is not kept
            }
            for (const auto &[device, uuid] : superblocks) on_disk = on_disk || uuid == n->pInfo->szUuid;
        }
        if (running || !on_disk) continue;
        VELM_LOG(LOG_ERR, "No array of space '%s' runs: kept in the map", old->szDevice);
        carry_from_previous(old);
    }
    if (single) {
        SPACE_INFO *head = single.release();
        head->pNext = fresh.release();
        fresh.reset(head);
        ++count;
    }
    if (write_files(fresh.get(), metas.get()) < 0) return -1;
    return count;
}
