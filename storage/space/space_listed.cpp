// The lists the checks of whether a disk is in use start from; each logs
// and fails when its list cannot be had, since a list judged without it
// could miss what holds a disk.
#include "common/diag.h"
#include "storage/space/internal.h"

VELM_SOURCE_NAME("space_listed");

namespace velm::storage::space {

bool spaces_on_disks(SpaceInfoOwner &spaces) {
    // An SSD cache counts as well: its disks may hold data not yet written
    // back, and wiping them would lose it.
    SPACE_INFO *raw = nullptr;
    const int mask = SPACE_TYPE_VOLUME | SPACE_TYPE_ISCSI | SPACE_TYPE_POOL | SPACE_TYPE_SSD_CACHE;
    if (VELMSpaceInfoEnumByType(mask, &raw) < 0) {
        VELMSpaceInfoFree(raw);
        VELM_LOG(LOG_ERR, "Failed to enum spaces'");
        return false;
    }
    spaces.reset(raw);
    return true;
}

bool mapped_spaces(SpaceInfoOwner &spaces) {
    SPACE_INFO *raw = nullptr;
    if (VELMSpaceMapFileParse(SPACE_MAPPING_FILE, &raw) < 0) {
        VELMSpaceInfoFree(raw);
        VELM_LOG(LOG_ERR, "failed to parse spaces of %s", SPACE_MAPPING_FILE);
        return false;
    }
    spaces.reset(raw);
    return true;
}

bool running_arrays(RaidListOwner &arrays) {
    RAID_LIST *raw = nullptr;
    const int count = VELMRaidInfoEnum(&raw);
    arrays.reset(raw);
    if (count < 0) {
        VELM_LOG(LOG_ERR, "Failed to enum RAID list: the disks in use are unknown");
        return false;
    }
    return true;
}

}  // namespace velm::storage::space
