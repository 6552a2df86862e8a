
#include "common/diag.h"
#include "platform/platform.h"
#include "storage/raid/internal.h"

VELM_SOURCE_NAME("raid_rebuild_wait");

namespace {
constexpr unsigned kPollSeconds = 30;
constexpr int kMaxFailures = 6;
constexpr int kMaxIdlePolls = 6;
}  // namespace

// Waits for the array's sync to end; 0 when it ends in a status of the mask
// (any status for a mask of 0).
extern "C" int VELMRaidRebuildWait(const char *szPath, int statusMask) {
    int failures = 0, idle_polls = 0;
    for (;;) {
        RAID_INFO *raw = nullptr;
        int rc = VELMRaidInfoGet(szPath, &raw);
        velm::storage::RaidInfoOwner info(raw);
        if (rc != 1) {
            if (++failures >= kMaxFailures) {
                VELM_LOG(LOG_ERR, "Failed to get %s info, error=[0x%X], return=%d, retry=%d", szPath ? szPath : "",
                         VLIBCErrGet(), rc, failures);
                return -1;
            }
            velm::platform::sleep_seconds(kPollSeconds);
            continue;
        }
        if (info->sync.state != RAID_SYNC_NONE) {
            velm::platform::sleep_seconds(kPollSeconds);
            continue;
        }
        // The kernel may report the end of a sync before the status settles.
        if (info->raidDisks - info->spareDisks == info->activeDisks && info->status == RAID_STATUS_DEGRADED &&
            idle_polls < kMaxIdlePolls) {
            ++idle_polls;
            velm::platform::sleep_seconds(kPollSeconds);
            continue;
        }
        if (statusMask == 0 || (statusMask & info->status)) return 0;
        VELM_LOG(LOG_ERR, "%s build error, status is %d, rebuilding: %d", szPath, info->status, 0);
        return -1;
    }
}
