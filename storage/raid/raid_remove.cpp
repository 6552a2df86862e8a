#include "common/diag.h"
#include "platform/platform.h"
#include "storage/raid/internal.h"

VELM_SOURCE_NAME("raid_remove");

namespace {
constexpr int kStopTries = 3;
}

// Destroys an array: stops it and wipes its members' superblocks.
extern "C" int VELMRaidRemove(RAID_INFO *pInfo) {
    if (pInfo == nullptr) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    char uuid[64] = "";
    // Learnt before the stop: a stopped array no longer tells its UUID.
    bool have_uuid = VELMRaidUuidGet(pInfo->szPath, uuid, sizeof uuid) == 1;
    for (int tries = 1; VELMRaidStop(pInfo->szPath) != 0; ++tries) {
        if (tries >= kStopTries) {
            VELM_LOG(LOG_ERR, "Reach RAID stop retry limit");
            return -1;
        }
        VELM_LOG(LOG_ERR, "Fail to stop [%s], try again", pInfo->szPath);
        velm::platform::sleep_seconds(1);
    }
    if (have_uuid) {
        VELM_LOG(LOG_ERR, "[Info] clean RAID superblock of %s", pInfo->szPath);
        VELMRaidCleanSuperblock(pInfo, uuid);
    }
    return 0;
}
