#include <cstring>
#include <fstream>
#include <string>

#include "common/diag.h"
#include "storage/raid/internal.h"

VELM_SOURCE_NAME("raid_clean_superblock");

// Zeroes the superblock of every "sd" device that belongs to the array with
// this UUID. Always -1: its caller never reads the result.
extern "C" int VELMRaidCleanSuperblock(const RAID_INFO *pInfo, const char *szUuid) {
    using namespace velm::storage;
    (void)pInfo;
    if (szUuid == nullptr || szUuid[0] == '\0') return -1;
    std::ifstream partitions("/proc/partitions");
    if (!partitions) {
        VELM_LOG(LOG_ERR, "Failed to do '%s'", "/bin/grep sd /proc/partitions");
        return -1;
    }
    std::string line;
    while (std::getline(partitions, line)) {
        size_t at = line.find("sd");
        if (at == std::string::npos) continue;
        // The name runs to the end of the line; getline already dropped the
        // newline, and trailing blanks are no part of a device name.
        std::string name = line.substr(at);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '\r')) name.pop_back();
        if (!is_block_device_name(name)) continue;
        std::string device = "/dev/" + name;
        RAID_SUPERBLOCK sb{};
        if (VELMRaidSuperblockGet(device.c_str(), &sb) != 1 || strcmp(sb.szUuid, szUuid) != 0) continue;
        if (run_tool({"/sbin/mdadm", "--zero-superblock", device}) != 0) {
            VELM_LOG(LOG_ERR, "Failed to zero RAID superblock '%s'", device.c_str());
            VELM_LOG(LOG_ERR, "Failed to clean suerblock of '%s'", device.c_str());
            break;
        }
        VELM_LOG(LOG_ERR, "[Info] Clean RAID superblock on '%s'", device.c_str());
    }
    return -1;
}
