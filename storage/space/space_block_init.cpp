// Filling a space block for writing: from a space, a creation request, new
// array UUIDs, a device path, or for the single volume; and the update of a
// space's blocks after one of its arrays changed.
#include <cstdio>
#include <string>

#include "common/diag.h"
#include "storage/space/internal.h"

// Fills a block from one of five sources, chosen by the mode of the request, and stamps it with
// the magic and the current version. The update builds on this: it takes the space's present
// block, adapts the array UUIDs and the crossEbox flag, and only then writes it, first to the
// disks passed in and then to the space's own. The block's UUID list must exist before any of
// this, since the helpers clear it and push into it. A failure can leave the block in memory
// partly filled, so callers must drop it then.
VELM_SOURCE_NAME("space_block_init");

using namespace velm::storage::space;

namespace {

// The source must be another list than the block's own, which is emptied before the copying
// starts. A null source leaves the block without UUIDs. pvCount is not adjusted here.
void replace_uuids(VELM_BLOCK *block, const VLIBCSzList *uuids) {
    VLIBCSzListClear(block->pRaidUuids);
    for (int i = 0; uuids != nullptr && i < uuids->nItem; ++i) VLIBCSzListPush(&block->pRaidUuids, VLIBCSzListGet(uuids, i));
}

uint32_t cross_of(const VLIBCSzList *disks) { return disks != nullptr && VELMSpaceIsCrossEbox(disks) ? 1 : 0; }

// Appends the UUID of an array; false after logging when it has none.
bool push_uuid(VELM_BLOCK *block, const char *raid) {
    char uuid[VELM_BLOCK_UUID_SIZE] = {};
    int rc = VELMRaidUuidGet(raid, uuid, sizeof uuid);
    if (rc != 1) {
        VELM_LOG(LOG_ERR, "Failed to get RAID UUID: ret = %d", rc);
        return false;
    }
    return VLIBCSzListPush(&block->pRaidUuids, uuid) >= 0;
}

// A block already on the disks is kept with everything it holds; only when the disks have none is
// one built from the space record. Either way the array at szRaidPath, if given, is added at the
// end.
int from_space(const SPACE_BLOCK_INIT *req, VELM_BLOCK *block) {
    const SPACE_INFO *space = req->pSpace;
    if (space == nullptr) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    // Gathered for the crossEbox flag, which is worked out over these disks and those of the added
    // array together.
    velm::SzListOwner disks(VLIBCSzListAlloc(128));
    if (!disks) {
        VELM_LOG(LOG_ERR, "Failed to alloc space disks, errno=0x%X", VLIBCErrGet());
        return -1;
    }
    int rc = VELMSpaceDiskEnum(space, disks.addr());
    if (rc < 0) {
        VELM_LOG(LOG_ERR, "Failed to enum space disks, ret=%d", rc);
        return -1;
    }
    // A block that no member can give is unknown: one rebuilt from the
    // record would lose the description and reuse identifier it holds.
    rc = VELMSpaceBlockGet(space, block);
    if (rc < 0) {
        VELM_LOG(LOG_ERR, "Failed to read the block of space '%s'", space->szDevice);
        return -1;
    }
    if (rc != 1) {
        // Clears whatever the failed search left in the record and empties the UUID list, so that
        // the pushes below start from nothing.
        VELMSpaceBlockReset(block);
        block->type = static_cast<uint32_t>(space->type);
        if (space->pVg != nullptr) {
            block->hasLvm = 1;
            copy_text(block->szVgPath, space->pVg->szPath);
            copy_text(block->szVgUuid, space->pVg->szUuid);
            block->pvCount = static_cast<uint32_t>(space->pVg->designedPvCount);
        }
        copy_text(block->szReference, space->szPath);
        // A block missing an array's identity would leave that array out
        // of the space at the next start-up: an unreadable one fails it.
        for (const RAID_LIST *n = space->pRaidList; n; n = n->pNext)
            if (n->pInfo != nullptr && !push_uuid(block, n->pInfo->szPath)) return -1;
        // A space whose device is its own reference stands alone. Volumes and iSCSI spaces get a
        // reuse identifier only in that case, pools and unused spaces in every case.
        const bool standalone = strcmp(space->szDevice, space->szReference) == 0;
        const bool needs_reuse = space->type == SPACE_TYPE_POOL || space->type == SPACE_TYPE_UNUSED ||
                                 ((space->type == SPACE_TYPE_VOLUME || space->type == SPACE_TYPE_ISCSI) && standalone);
        if (needs_reuse) {
            velm::SzListOwner ids(VLIBCSzListAlloc(128));
            // A missing identifier does not fail the call: it is logged and szReuseSpaceId stays
            // empty from the reset.
            if (!ids || VELMSpacePathUnusedGet(SPACE_NAME_REUSE, 1, ids.addr()) < 0 || ids->nItem < 1) {
                VELM_LOG(LOG_ERR, "failed to get unused ID from list");
            } else {
                copy_text(block->szReuseSpaceId, VLIBCSzListGet(ids.get(), 0));
            }
        }
    }
    // The block now describes the space as it will be with this array: a block with pvCount 2 and
    // two UUIDs leaves with 3 and three. The array must not be named in the block yet, since
    // neither the count nor the list is checked for it.
    if (req->szRaidPath != nullptr) {
        RAID_INFO *raw = nullptr;
        if (VELMRaidInfoGet(req->szRaidPath, &raw) != 1) {
            VELM_LOG(LOG_ERR, "Failed to get RAID [%s] info", req->szRaidPath);
            VELMRaidInfoFree(raw);
            return -1;
        }
        for (const RAID_DISK *d = raw->pDisks; d; d = d->pNext) VLIBCSzListPush(disks.addr(), d->szName);
        VELMRaidInfoFree(raw);
        block->crossEbox = cross_of(disks.get());
        ++block->pvCount;
        if (!push_uuid(block, req->szRaidPath)) return -1;
    }
    return 0;
}

// Takes the values as the request gives them and does not clear the block first. Without hasLvm
// the volume group fields keep what they held, and UUIDs are appended to those present, so the
// block should be fresh or reset.
int from_request(const SPACE_BLOCK_INIT *req, VELM_BLOCK *block) {
    block->type = static_cast<uint32_t>(req->type);
    block->cacheMode = static_cast<uint32_t>(req->cacheMode);
    copy_text(block->szCacheUuid, req->szCacheUuid);
    copy_text(block->szReference, req->szReference);
    copy_text(block->szDesc, req->szDesc);
    copy_text(block->szReuseSpaceId, req->szReuseSpaceId);
    block->crossEbox = cross_of(req->pDisks);
    if (req->hasLvm) {
        block->hasLvm = 1;
        block->pvCount = static_cast<uint32_t>(req->pvCount);
        copy_text(block->szVgPath, req->szVgPath);
        copy_text(block->szVgUuid, req->szVgUuid);
    }
    // The request names arrays by path, so each UUID is read from the array itself. The first one
    // that cannot be read ends the call.
    for (int i = 0; req->pRaidPaths != nullptr && i < req->pRaidPaths->nItem; ++i)
        if (!push_uuid(block, VLIBCSzListGet(req->pRaidPaths, i))) return -1;
    return 0;
}

int from_path(const SPACE_BLOCK_INIT *req, VELM_BLOCK *block) {
    block->hasLvm = req->hasLvm ? 1 : 0;
    if (req->hasLvm) {
        block->pvCount = static_cast<uint32_t>(req->pvCount);
        copy_text(block->szVgPath, req->szVgPath);
        copy_text(block->szVgUuid, req->szVgUuid);
    }
    block->type = SPACE_TYPE_VOLUME;
    block->crossEbox = cross_of(req->pDisks);
    // A path that is null or has neither prefix is no error: szReference then keeps its former
    // value.
    const char *path = req->szPath != nullptr ? req->szPath : "";
    if (strncmp(path, "/dev/vg", 7) == 0) {
        int n = path_number(path, "/dev/vg");
        if (n < 0) {
            VELM_LOG(LOG_ERR, "Bad VG path: [%s]", path);
            return -1;
        }
        // Numbers from 1000 on count from volume 1 again: "/dev/vg3" gives "/volume3",
        // "/dev/vg1000" gives "/volume1" and "/dev/vg1001" gives "/volume2".
        snprintf(block->szReference, sizeof block->szReference, "/volume%d", n >= 1000 ? n - 999 : n);
    } else if (strncmp(path, "/dev/md", 7) == 0) {
        int n = path_number(path, "/dev/md");
        if (n < 0) {
            VELM_LOG(LOG_ERR, "Bad RAID path: [%s]", path);
            return -1;
        }
        // Array numbers run one ahead of the volume numbers: "/dev/md2" gives "/volume1". From 101
        // on they name the other series, so "/dev/md101" gives "/volumeX1".
        if (n < 101) {
            snprintf(block->szReference, sizeof block->szReference, "/volume%d", n - 1);
        } else {
            snprintf(block->szReference, sizeof block->szReference, "/volumeX%d", n - 100);
        }
    }
    // Here the UUIDs come ready from the caller and replace the list; the arrays are not asked.
    replace_uuids(block, req->pRaidUuids);
    return 0;
}

// The block names the array by its new UUID instead of the old one. A
// block that names neither was left behind by an earlier change of the same
// array cut short (the array made again, the power gone before the blocks
// followed): its list is made again from the UUIDs the space's arrays carry
// now, when every one of them can be read.
bool rename_uuid(const SPACE_BLOCK_UPDATE *update, VELM_BLOCK *block) {
    VLIBCSzList *uuids = block->pRaidUuids;
    for (int i = 0; i < uuids->nItem; ++i) {
        // The usual case: the new UUID takes the place of the old one, so the order of the list
        // stays.
        if (strcmp(VLIBCSzListGet(uuids, i), update->szOldUuid) == 0)
            return VLIBCSzListSet(&block->pRaidUuids, i, update->szNewUuid) >= 0;
    }
    // A block that has the new UUID already needs no change, which lets the same update be run
    // twice.
    if (VLIBCSzListFind(uuids, update->szNewUuid) >= 0) return true;
    velm::SzListOwner live(VLIBCSzListAlloc(128));
    if (!live) return false;
    for (const RAID_LIST *n = update->pSpace->pRaidList; n; n = n->pNext) {
        char uuid[VELM_BLOCK_UUID_SIZE] = {};
        if (n->pInfo == nullptr) continue;
        if (VELMRaidUuidGet(n->pInfo->szPath, uuid, sizeof uuid) != 1 || VLIBCSzListPush(live.addr(), uuid) < 0) {
            VELM_LOG(LOG_ERR, "Failed to get RAID UUID of [%s]", n->pInfo->szPath);
            return false;
        }
    }
    // The new UUID must belong to one of the space's arrays. Otherwise the rebuilt list would not
    // name the changed array either, and the update fails.
    if (VLIBCSzListFind(live.get(), update->szNewUuid) < 0) return false;
    VELM_LOG(LOG_ERR, "[Info] velmblock named none of the old and new UUIDs, listed again from the arrays");
    // The names still true keep their places; the arrays not named follow.
    velm::SzListOwner kept(VLIBCSzListAlloc(128));
    if (!kept) return false;
    // With A and X in the block and N, A and B on the arrays, this pass keeps A and drops X; the
    // next one adds N and B, giving A, N, B.
    for (int i = 0; i < uuids->nItem; ++i) {
        const char *uuid = VLIBCSzListGet(uuids, i);
        if (VLIBCSzListFind(live.get(), uuid) >= 0) VLIBCSzListPush(kept.addr(), uuid);
    }
    for (int i = 0; i < live->nItem; ++i) {
        const char *uuid = VLIBCSzListGet(live.get(), i);
        if (VLIBCSzListFind(kept.get(), uuid) < 0) VLIBCSzListPush(kept.addr(), uuid);
    }
    replace_uuids(block, kept.get());
    return true;
}

}  // namespace

extern "C" int VELMSpaceBlockInit(const SPACE_BLOCK_INIT *pInit, VELM_BLOCK *pBlock) {
    if (pInit == nullptr || pBlock == nullptr || pBlock->pRaidUuids == nullptr) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    int rc = 0;
    switch (pInit->mode) {
    case SPACE_BLOCK_INIT_SPACE: rc = from_space(pInit, pBlock); break;
    case SPACE_BLOCK_INIT_CREATE: rc = from_request(pInit, pBlock); break;
    case SPACE_BLOCK_INIT_UUIDS:
        // This mode changes the list, the version and crossEbox, and leaves type, reference and
        // volume group fields as the caller had them.
        replace_uuids(pBlock, pInit->pRaidUuids);
        pBlock->version = VELM_BLOCK_VERSION;
        pBlock->crossEbox = cross_of(pInit->pDisks);
        break;
    case SPACE_BLOCK_INIT_PATH: rc = from_path(pInit, pBlock); break;
    case SPACE_BLOCK_INIT_SINGLE:
        copy_text(pBlock->szReference, "/volume1");
        pBlock->crossEbox = 0;
        pBlock->type = SPACE_TYPE_VOLUME;
        break;
    default: VELM_LOG(LOG_ERR, "Bad parameters"); return -1;
    }
    if (rc < 0) return -1;
    // Stamped after the mode has run, because the reset in from_space would wipe it. A block read
    // in an older version also leaves with the current one.
    copy_text(pBlock->szMagic, VELM_BLOCK_MAGIC);
    if (pInit->mode != SPACE_BLOCK_INIT_UUIDS) pBlock->version = VELM_BLOCK_VERSION;
    return 0;
}

extern "C" int VELMSpaceBlockUpdate(const SPACE_BLOCK_UPDATE *pUpdate) {
    if (pUpdate == nullptr || pUpdate->pSpace == nullptr) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    SpaceBlockOwner block(VELMSpaceBlockAlloc());
    velm::SzListOwner disks(VLIBCSzListAlloc(64));
    if (!block) {
        VELM_LOG(LOG_ERR, "Failed to alloc for VELM-Block");
        return -1;
    }
    if (!disks) {
        VELM_LOG(LOG_ERR, "Failed to alloc list");
        return -1;
    }
    int rc = VELMSpaceDiskEnum(pUpdate->pSpace, disks.addr());
    if (rc < 0) {
        VELM_LOG(LOG_ERR, "Failed to enum space disk: ret=%d", rc);
        return -1;
    }
    SPACE_BLOCK_INIT init{};
    // This mode starts from the block on the disks, so fields that the update does not concern
    // survive.
    init.mode = SPACE_BLOCK_INIT_SPACE;
    init.pSpace = pUpdate->pSpace;
    init.szRaidPath = pUpdate->szRaidPath;
    if (VELMSpaceBlockInit(&init, block.get()) < 0) return -1;
    // The disks passed in may not be in the space record yet; crossEbox has to take them into
    // account as well.
    for (int i = 0; pUpdate->pDisks != nullptr && i < pUpdate->pDisks->nItem; ++i)
        VLIBCSzListPush(disks.addr(), VLIBCSzListGet(pUpdate->pDisks, i));
    block->crossEbox = cross_of(disks.get());
    // Renaming needs both UUIDs; with one of them null the list stays as the init left it.
    if (pUpdate->szOldUuid != nullptr && pUpdate->szNewUuid != nullptr && !rename_uuid(pUpdate, block.get())) {
        VELM_LOG(LOG_ERR, "Fail to update RAID UUID of velmblock");
        return -1;
    }
    // VELMSpaceBlockSet finds its disks through the space record, so these need a write of their
    // own. It comes first: if it fails, the space's own disks have not been written by this call.
    if (pUpdate->pDisks != nullptr && VELMSpaceDiskBlockSet(pUpdate->pDisks, block.get()) < 0) {
        VELM_LOG(LOG_ERR, "Failed to set disk velm block");
        return -1;
    }
    if (VELMSpaceBlockSet(pUpdate->pSpace, block.get()) < 0) {
        VELM_LOG(LOG_ERR, "Failed to set space velm block");
        return -1;
    }
    return 0;
}
