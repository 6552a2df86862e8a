/*
 * Runs mdadm to raise an array's slot count, after looking up its present geometry with
 * raid_info_for_change. The level found there decides whether a backup file is added to the
 * command, so the look-up has to come first.
 */
#include <ctime>
#include <string>
#include <vector>

#include "common/diag.h"
#include "platform/platform.h"
#include "storage/raid/internal.h"

VELM_SOURCE_NAME("raid_dev_count_change");

// Grows the number of member slots after members were added. Reshaping
// raid5 and raid6 keeps a backup of the critical section under
// "/etc/raid/bkp_reshape".
extern "C" int VELMRaidDevCountChange(const char *szArray, int diskCount) {
    using namespace velm::storage;
    // diskCount is the number of slots to add, not the new total: 4 slots and a count of 2 give
    // "-n 6".
    if (szArray == nullptr || diskCount <= 0 || !is_device_path(szArray)) {
        VELM_LOG(LOG_ERR, "Bad parameters: diskCount=%d ", diskCount);
        return -1;
    }
    const RaidInfoOwner info = raid_info_for_change(szArray, kVelmSourceName, __LINE__);
    if (!info) return -1;
    std::vector<std::string> argv = {"/sbin/mdadm", "--grow", szArray, "-n",
                                     std::to_string(info->raidDisks + diskCount)};
    if (info->level == RAID_LEVEL_RAID5 || info->level == RAID_LEVEL_RAID6) {
        run_tool({"/bin/mkdir", "-p", "/etc/raid/bkp_reshape"});
        // The local time, down to the second, goes into the file name so that later reshapes of
        // the same array get names of their own. If the conversion fails, stamp stays empty and
        // the name ends in "_".
        time_t now = velm::platform::now();
        struct tm local {};
        char stamp[32] = "";
        if (localtime_r(&now, &local) != nullptr) strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
        argv.push_back("--backup-file=/etc/raid/bkp_reshape/md" + std::to_string(info->mdNum) + "_" + stamp);
    }
    int status = run_tool(argv);
    if (status != 0) {
        VELM_LOG(LOG_ERR, "mdadm failed to [%s], errno=%d", velm::command_line(argv).c_str(), status);
        return -1;
    }
    // Success is reported only after this two-second wait.
    velm::platform::sleep_seconds(2);
    return 0;
}
