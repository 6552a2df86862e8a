/*
 * Takes a member out of an array with mdadm, marking it faulty first when asked. After the fail
 * command it polls the member list through still_active until the device no longer serves the
 * array, and only then sends the remove command. A failure at any step returns -1 and undoes
 * nothing, so the device may stay in the array as faulty.
 */
#include <cstring>
#include <vector>

#include "common/diag.h"
#include "platform/platform.h"
#include "storage/raid/internal.h"

VELM_SOURCE_NAME("raid_remove_disk");

namespace {

// There is a one-second sleep between polls but none after the last, so the wait is about five
// seconds.
constexpr int kFaultPolls = 6;

// 1 while the device still serves the array, 0 once it does not, -1 when the
// member list cannot be read.
int still_active(const char *array, const char *device) {
    RAID_DISK *list = nullptr;
    if (VELMRaidDiskListGet(array, &list) < 0) return -1;
    // A device missing from the list counts as no longer active.
    int active = 0;
    for (const RAID_DISK *disk = list; disk != nullptr; disk = disk->pNext) {
        if (strcmp(disk->szName, device) == 0) {
            // The state is tested as a bit mask: a member that is listed but has none of these
            // bits, such as a faulty one, gives 0.
            active = (disk->state & (RAID_DISK_IN_SYNC | RAID_DISK_REBUILDING | RAID_DISK_SPARE)) != 0;
            break;
        }
    }
    VELMRaidDiskListFree(list);
    return active;
}

}  // namespace

extern "C" int VELMRaidRemoveDisk(const char *szArray, const char *szDevice, int failFirst) {
    using namespace velm::storage;
    if (szArray == nullptr || szDevice == nullptr || !is_device_path(szArray) || !is_device_path(szDevice)) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    if (failFirst) {
        int status = run_tool({"/sbin/mdadm", szArray, "-f", szDevice});
        if (status != 0) {
            VELM_LOG(LOG_ERR, "Failed to remove '%s' from '%s', WEXITSTATUS(err) = %d, err = %d", szDevice, szArray,
                     status, -1);
            return -1;
        }
        // mdadm refuses to remove a member that is still in use, and the fault may take a moment
        // to show in the member list.
        for (int poll = 1;; ++poll) {
            int active = still_active(szArray, szDevice);
            if (active < 0) {
                VELM_LOG(LOG_ERR, "Failed to get disk list for %s, errno=0X%X", szArray, VLIBCErrGet());
                return -1;
            }
            if (active == 0) break;
            if (poll >= kFaultPolls) {
                VELM_LOG(LOG_DEBUG, "Failed to fault dev %s, errno=0X%X", szDevice, VLIBCErrGet());
                return -1;
            }
            velm::platform::sleep_seconds(1);
        }
    }
    // Without failFirst this succeeds only for a member that is already faulty or a spare.
    int status = run_tool({"/sbin/mdadm", szArray, "-r", szDevice});
    if (status != 0) {
        VELM_LOG(LOG_ERR, "Failed to remove '%s' from '%s', WEXITSTATUS(err) = %d, err = %d", szDevice, szArray,
                 status, -1);
        return -1;
    }
    return 0;
}
