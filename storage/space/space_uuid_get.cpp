/*
 * Picks the identifier string of a space by its type and by how its device is made: a device path,
 * an array's UUID, a logical volume's UUID or a volume group's UUID. The result is a heap copy
 * that the caller must free, or null when no identifier can be had.
 */
#include <cstdlib>
#include <string>

#include "common/diag.h"
#include "storage/space/internal.h"

VELM_SOURCE_NAME("space_uuid_get");

// The identifier of a space: what the layer file and SSD caches key it by.
extern "C" char *VELMSpaceUuidGet(const SPACE_INFO *pSpace) {
    if (pSpace == nullptr) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return nullptr;
    }
    switch (pSpace->type) {
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_ISCSI:
    case SPACE_TYPE_SSD_CACHE:
    case SPACE_TYPE_UNUSED: {
        if (pSpace->deviceKind == SPACE_DEVICE_DISK) return strdup(pSpace->szDevice);
        // A device equal to its own reference is identified by its first array; a hybrid one goes
        // on to the logical volume lookup.
        if (strcmp(pSpace->szDevice, pSpace->szReference) == 0 && pSpace->deviceKind != SPACE_DEVICE_HYBRID) {
            const RAID_LIST *first = pSpace->pRaidList;
            return first != nullptr && first->pInfo != nullptr ? strdup(first->pInfo->szUuid) : nullptr;
        }
        char uuid[256] = {};
        if (VELMLvmLvUuidGet(pSpace->szDevice, uuid, sizeof uuid) < 0) return nullptr;
        return strdup(uuid);
    }
    case SPACE_TYPE_POOL:
        return pSpace->pVg != nullptr ? strdup(pSpace->pVg->szUuid) : nullptr;
    default:
        VELM_LOG(LOG_ERR, "Unknown space type: [%s]/[%d]", pSpace->szDevice, pSpace->type);
        return nullptr;
    }
}
