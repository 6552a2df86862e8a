// Whether every partition a growth's actions will write can be written, read
// before the first array changes: a creation or addition refused midway
// (another appliance's superblock left on a partition the preparation cut,
// a partition that cannot be read) would leave the space half grown.
#include <string>

#include "common/diag.h"
#include "storage/space/internal.h"

VELM_SOURCE_NAME("space_raid_execute");

namespace velm::storage::space {

bool raid_action_members_free(const SPACE_RAID_ACTION *actions) {
    for (const SPACE_RAID_ACTION *a = actions; a; a = a->pNext) {
        if (a->pPartitions == nullptr || a->pPartitions->nItem == 0) continue;
        // A new array takes only partitions with no superblock; an array
        // grown, repaired or made again in place may also meet its own (a
        // member that comes back, the conversion's partner).
        std::string own;
        if (a->task != SPACE_TASK_CREATE_RAID) {
            char uuid[64] = "";
            if (VELMRaidUuidGet(a->szRaidPath, uuid, sizeof uuid) != 1) {
                VELM_LOG(LOG_ERR, "Failed to get RAID uuid [%s]: its new members cannot be checked", a->szRaidPath);
                return false;
            }
            own = uuid;
        }
        if (!velm::storage::raid_members_free(a->pPartitions, own.empty() ? nullptr : own.c_str())) {
            VELM_LOG(LOG_ERR, "RAID [%s] could not take its new members: nothing is changed", a->szRaidPath);
            VLIBC_ERR_SET(VELMERR_SPACE_REFUSED);
            return false;
        }
    }
    return true;
}

}  // namespace velm::storage::space
