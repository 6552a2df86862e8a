// Deleting a space: its layers, then its logical volume or its volume
// group and arrays, then its space blocks; the map is rewritten last.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/diag.h"
#include "storage/space/internal.h"
#include "velm/core/error.h"
#include "velm/storage/disk.h"
#include "velm/storage/ha.h"
#include "velm/storage/lvm.h"
#include "velm/storage/raid.h"
#include "velm/storage/space_block.h"
#include "velm/storage/space_delete.h"
#include "velm/storage/ssd_cache.h"
#include "velm/storage/vspace.h"

VELM_SOURCE_NAME("space_delete");

using namespace velm::storage::space;

namespace {

// A pool's layers are those of the spaces on its logical volumes.
bool delete_pool_layers(const SPACE_INFO *pool) {
    for (const LVM_LV_INFO *lv = pool->pVg->pLvList; lv != nullptr; lv = lv->pNext) {
        SPACE_INFO *raw = nullptr;
        if (VELMSpaceInfoGet(lv->szPath, &raw) <= 0) {
            VELMSpaceInfoFree(raw);
            continue;
        }
        SpaceInfoOwner found(raw);
        if (VELMVirtualSpaceDeleteAll(raw, nullptr, 0) < 0) {
            VELM_LOG(LOG_ERR, "failed to delete virtual space on %s. " VELM_ERR_FMT, lv->szPath, VELM_ERR_ARGS);
            return false;
        }
    }
    return true;
}

bool delete_layers(SPACE_INFO *space) {
    switch (space->type) {
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_ISCSI:
    case SPACE_TYPE_UNUSED:
        if (VELMVirtualSpaceDeleteAll(space, nullptr, 0) < 0) {
            VELM_LOG(LOG_ERR, "failed to delete virtual space on %s. " VELM_ERR_FMT, space->szDevice, VELM_ERR_ARGS);
            return false;
        }
        return true;
    case SPACE_TYPE_POOL:
        if (space->pVg == nullptr) {
            VELM_LOG(LOG_ERR, "space %s has no VG", space->szDevice);
            return false;
        }
        return delete_pool_layers(space);
    case SPACE_TYPE_SSD_CACHE:
        return true;
    default:
        VELM_LOG(LOG_ERR, "unknown space type : %d of space %s", space->type, space->szDevice);
        return false;
    }
}

bool delete_pool_volume(const SPACE_INFO *space) {
    LVM_PATH_INFO path{};
    if (VELMLvmPathParse(space->szDevice, &path) < 0 || path.szLvName[0] == '\0') {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return false;
    }
    if (VELMSpacePoolLvDelete(path.szVgPath, path.szLvName) < 0) return false;
    if (VELMSpaceCacheInfoDelete(space) < 0) {
        VELM_LOG(LOG_ERR, "Fail to delete cache info of space [%s]", space->szDevice);
        return false;
    }
    return true;
}

// The arrays of a space that its record does not list because they do not
// run (one that did not start): the map and the space blocks still name
// them, and their members keep their superblocks. Deleting the space wipes
// those too, or a later start-up could assemble them again over whatever
// is made there. Found before anything changes.
struct Leftovers {
    std::vector<std::string> uuids;       // named, not running
    std::vector<std::string> partitions;  // carrying one of them
    std::vector<std::string> disks;       // whose block names the space's arrays
    RaidListOwner running;                // named, running, not in the record
};

bool contains(const std::vector<std::string> &list, const std::string &item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

bool find_leftovers(const SPACE_INFO *space, Leftovers &out) {
    std::vector<std::string> listed;  // the record's arrays
    for (const RAID_LIST *n = space->pRaidList; n; n = n->pNext) {
        if (n->pInfo == nullptr) continue;
        char uuid[64] = "";
        if (VELMRaidUuidGet(n->pInfo->szPath, uuid, sizeof uuid) == 1) listed.emplace_back(uuid);
        if (n->pInfo->szUuid[0] != '\0') listed.emplace_back(n->pInfo->szUuid);
    }
    auto name = [&](const std::string &uuid) {
        if (!uuid.empty() && !contains(listed, uuid) && !contains(out.uuids, uuid)) out.uuids.push_back(uuid);
    };
    SpaceInfoOwner mapped;
    if (!mapped_spaces(mapped)) return false;
    for (const SPACE_INFO *s = mapped.get(); s; s = s->pNext) {
        if (strcmp(s->szDevice, space->szDevice) != 0) continue;
        for (const RAID_LIST *n = s->pRaidList; n; n = n->pNext)
            if (n->pInfo && !has_array(space, n->pInfo->szPath)) name(n->pInfo->szUuid);
    }
    SpaceBlockOwner block(VELMSpaceBlockAlloc());
    if (!block) return false;
    for (const RAID_LIST *n = space->pRaidList; n; n = n->pNext) {
        if (n->pInfo == nullptr || n->pInfo->pDisks == nullptr) continue;
        VELMSpaceBlockReset(block.get());
        if (VELMSpaceRaidBlockGet(n->pInfo, block.get()) != 1) continue;
        for (int i = 0; block->pRaidUuids && i < block->pRaidUuids->nItem; ++i)
            name(VLIBCSzListGet(block->pRaidUuids, i));
    }
    if (out.uuids.empty()) return true;
    std::vector<std::pair<std::string, std::string>> superblocks;
    if (!superblocks_on_partitions(superblocks)) return false;
    // One that runs although the record leaves it out (a stale map) is
    // removed like the record's own.
    RaidListOwner running;
    std::vector<std::string> unknown;
    if (!running_arrays(running, unknown)) return false;
    // One that cannot be read is another volume's when its identity (from
    // its members or the map's last record) says so; else it may be this
    // one's, and could be neither removed nor left behind.
    for (const std::string &path : unknown) {
        if (is_system_array(path.c_str())) continue;
        char uuid[64] = "";
        if (VELMRaidUuidGet(path.c_str(), uuid, sizeof uuid) != 1) {
            for (const SPACE_INFO *s = mapped.get(); s && uuid[0] == '\0'; s = s->pNext)
                for (const RAID_LIST *n = s->pRaidList; n; n = n->pNext)
                    if (n->pInfo && path == n->pInfo->szPath) copy_text(uuid, n->pInfo->szUuid);
        }
        if (uuid[0] == '\0' || contains(out.uuids, uuid)) {
            VELM_LOG(LOG_ERR, "RAID %s cannot be read and may be of space '%s': refused", path.c_str(),
                     space->szDevice);
            return false;
        }
    }
    for (const RAID_LIST *n = running.get(); n; n = n->pNext) {
        if (n->pInfo == nullptr || is_system_array(n->pInfo->szPath)) continue;
        char uuid[64] = "";
        if (VELMRaidUuidGet(n->pInfo->szPath, uuid, sizeof uuid) != 1 || !contains(out.uuids, uuid)) continue;
        VELM_LOG(LOG_ERR, "RAID %s of space '%s' runs but is not in its record: removed with it", n->pInfo->szPath,
                 space->szDevice);
        RAID_INFO *copy = VELMRaidInfoDup(n->pInfo);
        if (copy == nullptr || !raid_list_append(out.running.addr(), copy)) {
            VELMRaidInfoFree(copy);
            return false;
        }
        out.uuids.erase(std::find(out.uuids.begin(), out.uuids.end(), uuid));
        listed.emplace_back(uuid);
    }
    // The blocks of the disks under the arrays that do not run: cleared
    // with the others when they name this space's arrays.
    std::vector<std::string> named = listed;
    named.insert(named.end(), out.uuids.begin(), out.uuids.end());
    for (const auto &[device, uuid] : superblocks) {
        if (!contains(out.uuids, uuid)) continue;
        out.partitions.push_back(device);
        char disk[64];
        if (VELMDiskPartitionNumRemove(device.c_str(), disk, sizeof disk) != 0 || contains(out.disks, disk)) continue;
        VELMSpaceBlockReset(block.get());
        if (VELMSpaceDiskBlockGet(disk, block.get()) != 1) continue;
        for (int i = 0; block->pRaidUuids && i < block->pRaidUuids->nItem; ++i) {
            if (contains(named, VLIBCSzListGet(block->pRaidUuids, i))) {
                out.disks.emplace_back(disk);
                break;
            }
        }
    }
    return true;
}

bool remove_array(RAID_INFO *raid) {
    VELMLvmRmLvpath(raid->szPath);
    VELMDiskDdKill(raid->szPath);
    if (VELMRaidRemove(raid) < 0) {
        VELM_LOG(LOG_ERR, "failed to remove %s (0x%X)", raid->szPath, VLIBCErrGet());
        return false;
    }
    if (VELMRaidRemoveDataScrubbing(raid->szPath) < 0)
        VELM_LOG(LOG_ERR, "failed to remove data scrubbing tmp file %s", raid->szPath);
    VELMLvmDataPvRemoveAll();
    return true;
}

// Wipes the superblocks of the arrays that do not run; false when one
// stays on a partition that answers.
bool wipe_leftovers(const Leftovers &leftovers) {
    for (const std::string &uuid : leftovers.uuids) {
        VELM_LOG(LOG_ERR, "[Info] clean superblocks of RAID %s, which does not run", uuid.c_str());
        VELMRaidCleanSuperblock(nullptr, uuid.c_str());
    }
    bool wiped = true;
    for (const std::string &device : leftovers.partitions) {
        RAID_SUPERBLOCK sb{};
        if (VELMRaidSuperblockGet(device.c_str(), &sb) == 1 && contains(leftovers.uuids, sb.szUuid)) {
            VELM_LOG(LOG_ERR, "failed to clean the superblock of %s", device.c_str());
            wiped = false;
        }
    }
    return wiped;
}

bool delete_standalone(const SPACE_INFO *space, const Leftovers &leftovers) {
    if (space->pVg != nullptr && VELMLvmRemove(space->pVg->szPath, space->pVg->pPvList) < 0) {
        VELM_LOG(LOG_ERR, "failed to remove lvm on %s (0x%X)", space->szDevice, VLIBCErrGet());
        return false;
    }
    for (const RAID_LIST *list : {static_cast<const RAID_LIST *>(space->pRaidList), static_cast<const RAID_LIST *>(leftovers.running.get())})
        for (const RAID_LIST *item = list; item != nullptr; item = item->pNext)
            if (item->pInfo != nullptr && !remove_array(item->pInfo)) return false;
    if (!wipe_leftovers(leftovers)) return false;
    if (VELMSpaceBlockRemove(space) < 0) VELM_LOG(LOG_ERR, "failed to remove velm block on space '%s'", space->szDevice);
    if (!leftovers.disks.empty()) {
        velm::SzListOwner disks(VLIBCSzListAlloc(128));
        for (const std::string &disk : leftovers.disks) VLIBCSzListPush(disks.addr(), disk.c_str());
        if (!disks || VELMSpaceDiskBlockRemove(disks.get()) < 0)
            VELM_LOG(LOG_ERR, "failed to remove velm block on the disks of arrays of '%s' that do not run", space->szDevice);
    }
    return true;
}

}  // namespace

extern "C" int VELMSpaceDelete(SPACE_INFO *pSpace) {
    if (pSpace == nullptr) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    const bool inside_pool = strcmp(pSpace->szDevice, pSpace->szReference) != 0;
    Leftovers leftovers;
    if (!inside_pool && !find_leftovers(pSpace, leftovers)) {
        VELM_LOG(LOG_ERR, "Cannot tell every array of space '%s': nothing deleted", pSpace->szDevice);
        return -1;
    }
    if (!delete_layers(pSpace)) return -1;
    const bool ha = VELMHAIsRunning() == 1;
    if (ha && (pSpace->type == SPACE_TYPE_POOL || pSpace->type == SPACE_TYPE_UNUSED) &&
        VELMHADlSpaceDelete(pSpace) != 0)
        VELM_LOG(LOG_ERR, "failed to delete drbd %s", pSpace->szDevice);
    if (!(inside_pool ? delete_pool_volume(pSpace) : delete_standalone(pSpace, leftovers))) return -1;
    // A deletion the map does not show is not done: the space would stay
    // listed, crashed, over arrays that are gone.
    const int mapped = VELMSpaceMapFileDump();
    if (mapped < 0) VELM_LOG(LOG_ERR, "failed to re-dump files of space");
    if (ha) VELMHADlDumpDiskConf(nullptr);
    return mapped < 0 ? -1 : 0;
}

extern "C" int VELMSpaceDeleteByPath(const char *szDevice) {
    if (szDevice == nullptr) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    SPACE_INFO *raw = nullptr;
    int count = VELMSpaceInfoGet(szDevice, &raw);
    SpaceInfoOwner list(raw);
    if (count < 0) {
        VELM_LOG(LOG_ERR, "Failed to get space info: space path='%s'", szDevice);
        return -1;
    }
    if (count == 0 || raw == nullptr) return 0;
    return VELMSpaceDelete(raw);
}
