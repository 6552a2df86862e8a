// Deleting a space: its layers, then its logical volume or its volume
// group and arrays, then its space blocks; the map is rewritten last.
#include <cstdio>
#include <cstring>
#include <memory>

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

bool delete_standalone(const SPACE_INFO *space) {
    if (space->pVg != nullptr && VELMLvmRemove(space->pVg->szPath, space->pVg->pPvList) < 0) {
        VELM_LOG(LOG_ERR, "failed to remove lvm on %s (0x%X)", space->szDevice, VLIBCErrGet());
        return false;
    }
    for (const RAID_LIST *item = space->pRaidList; item != nullptr; item = item->pNext) {
        RAID_INFO *raid = item->pInfo;
        if (raid == nullptr) continue;
        VELMLvmRmLvpath(raid->szPath);
        VELMDiskDdKill(raid->szPath);
        if (VELMRaidRemove(raid) < 0) {
            VELM_LOG(LOG_ERR, "failed to remove %s (0x%X)", raid->szPath, VLIBCErrGet());
            return false;
        }
        if (VELMRaidRemoveDataScrubbing(raid->szPath) < 0)
            VELM_LOG(LOG_ERR, "failed to remove data scrubbing tmp file %s", raid->szPath);
        VELMLvmDataPvRemoveAll();
    }
    if (VELMSpaceBlockRemove(space) < 0) VELM_LOG(LOG_ERR, "failed to remove velm block on space '%s'", space->szDevice);
    return true;
}

}  // namespace

extern "C" int VELMSpaceDelete(SPACE_INFO *pSpace) {
    if (pSpace == nullptr) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    if (!delete_layers(pSpace)) return -1;
    const bool ha = VELMHAIsRunning() == 1;
    if (ha && (pSpace->type == SPACE_TYPE_POOL || pSpace->type == SPACE_TYPE_UNUSED) &&
        VELMHADlSpaceDelete(pSpace) != 0)
        VELM_LOG(LOG_ERR, "failed to delete drbd %s", pSpace->szDevice);
    const bool inside_pool = strcmp(pSpace->szDevice, pSpace->szReference) != 0;
    if (!(inside_pool ? delete_pool_volume(pSpace) : delete_standalone(pSpace))) return -1;
    if (VELMSpaceMapFileDump() < 0) VELM_LOG(LOG_ERR, "failed to re-dump files of space");
    if (ha) VELMHADlDumpDiskConf(nullptr);
    return 0;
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
