/*
 * Adds a device to an array with mdadm, choosing the form of the command by the array's level. The
 * level is read first through raid_info_for_change, which logs its own failure, so that path
 * returns without a second message.
 */
#include <vector>

#include "common/diag.h"
#include "storage/raid/internal.h"

VELM_SOURCE_NAME("raid_add");

extern "C" int VELMRaidAdd(const char *szArray, const char *szDevice) {
    using namespace velm::storage;
    if (szArray == nullptr || szDevice == nullptr || !is_device_path(szArray) || !is_device_path(szDevice)) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    const RaidInfoOwner info = raid_info_for_change(szArray, kVelmSourceName, __LINE__);
    if (!info) return -1;
    std::vector<std::string> argv;
    velm::Stream output;
    // Levels with redundancy take a new member directly, while a linear array has to be grown by
    // it. Other levels, RAID 0 among them, are refused before anything is run.
    switch (info->level) {
    case RAID_LEVEL_RAID1:
    case RAID_LEVEL_RAID5:
    case RAID_LEVEL_RAID6:
    case RAID_LEVEL_RAID10:
        argv = {"/sbin/mdadm", szArray, "-a", szDevice};
        output = velm::Stream::file("/tmp/raid_add.log");
        break;
    case RAID_LEVEL_LINEAR:
        argv = {"/sbin/mdadm", "--grow", szArray, "-a", szDevice};
        break;
    default:
        VELM_LOG(LOG_ERR, "Bad raid level to add disk: %d", info->level);
        return -1;
    }
    int status = run_tool(argv, output);
    if (status != 0) {
        VELM_LOG(LOG_ERR, "Failed to '%s', WEXITSTATUS(err) = %d, ret = %d", velm::command_line(argv).c_str(), status, -1);
        return -1;
    }
    return 0;
}
