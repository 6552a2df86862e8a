/*
 * Gets a member's superblock by running mdadm's examine and parsing the text it prints.
 * VELMRaidSuperblockGet clears the struct, checks that the device opens and hands the output to
 * parse_examine, which splits each line and lets apply store the keys it knows. parse_examine
 * clears nothing itself, so a key missing from the output keeps what the caller put there. Fields
 * are stored line by line, so after -1 the struct may be partly filled.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "common/diag.h"
#include "storage/raid/internal.h"

VELM_SOURCE_NAME("raid_superblock_get");

namespace {

std::string trim(const std::string &text) {
    size_t begin = text.find_first_not_of(" \t\r\n");
    // Blank text has no first character to cut from, and substr would throw on npos.
    if (begin == std::string::npos) return {};
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

// A level mdadm names otherwise is read as raid5.
int level_of(const std::string &text) {
    const int level = velm::storage::raid_level_of(text);
    return level < 0 ? RAID_LEVEL_RAID5 : level;
}

// One "key : value" line of the examine output; false on a bad value.
bool apply(const std::string &key, const std::string &value, RAID_SUPERBLOCK *sb) {
    if (key == "Version") {
        size_t dot = value.find('.');
        if (dot == std::string::npos) {
            VELM_LOG(LOG_ERR, "bad version format: '%s'.", value.c_str());
            return false;
        }
        // atoi stops at the first character that is not a digit: "1.2" gives 1 and 2, "0.90.00"
        // gives 0 and 90.
        sb->metaMajor = atoi(value.c_str());
        sb->metaMinor = atoi(value.c_str() + dot + 1);
    } else if (key == "Array UUID" || key == "UUID") {
        // Cuts a remark in brackets after the UUID; without one, find returns npos and the whole
        // value is kept.
        std::string uuid = value.substr(0, value.find(" ("));
        snprintf(sb->szUuid, sizeof sb->szUuid, "%s", uuid.c_str());
    } else if (key == "Raid Devices") {
        sb->raidDevices = atoi(value.c_str());
    } else if (key == "Raid Level") {
        sb->level = level_of(value);
    } else if (key == "Name" || key == "Preferred Minor") {
        // A name may carry a host in front: "nas:2" gives /dev/md2. A preferred minor has no
        // colon, so the whole value is the number.
        size_t colon = value.rfind(':');
        const char *number = value.c_str() + (colon == std::string::npos ? 0 : colon + 1);
        snprintf(sb->szMdPath, sizeof sb->szMdPath, "/dev/md%d", atoi(number));
    } else if (key == "Device Role") {
        int slot = 0;
        if (sscanf(value.c_str(), "Active device %d", &slot) == 1) {
            // "Active device 2" gives role 2, while a spare has no slot and gets -1. Any other
            // text ends the parse with an error.
            sb->role = slot;
        } else if (value.starts_with("spare")) {
            sb->role = -1;
        } else {
            VELM_LOG(LOG_ERR, "bad device order format: '%s'.", value.c_str());
            return false;
        }
    } else if (key == "Events") {
        sb->events = atoi(value.c_str());
    }
    return true;
}

}  // namespace

// Reads a member's md superblock as mdadm's examine prints it: 1 read, 0 when
// the device has none, -1 on failure. A device that
// exists but cannot be opened (a dead disk) is a failure: examine prints
// nothing for it either, and "no superblock" would make it look empty.
extern "C" int VELMRaidSuperblockGet(const char *szDevice, RAID_SUPERBLOCK *pSb) {
    if (szDevice == nullptr || pSb == nullptr || !velm::storage::is_device_path(szDevice)) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    memset(pSb, 0, sizeof *pSb);
    // The open is just a probe and is closed before mdadm runs; O_NONBLOCK keeps it from waiting
    // on the device. A path that does not exist is let through to mdadm.
    const int fd = open(szDevice, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        close(fd);
    } else if (errno != ENOENT) {
        VELM_LOG(LOG_ERR, "Failed to open %s, errno=%m", szDevice);
        return VLIBC_FAIL(VELMERR_OPEN);
    }
    std::string output;
    if (velm::storage::run_tool_read({"/sbin/mdadm", "-E", szDevice}, output) < 0) {
        VELM_LOG(LOG_ERR, "Failed to popen cmd = '/sbin/mdadm -E %s', errno=%m.", szDevice);
        return -1;
    }
    return velm::storage::parse_examine(output, pSb);
}

int velm::storage::parse_examine(const std::string &output, RAID_SUPERBLOCK *pSb) {
    std::istringstream lines(output);
    std::string line;
    bool any = false;
    while (std::getline(lines, line)) {
        if (line.size() > 1023) line.resize(1023);
        any = true;
        // Splits at the first colon only, so a UUID, which has colons of its own, stays whole in
        // the value.
        size_t colon = line.find(':');
        if (colon == std::string::npos) {
            std::string key = trim(line);
            // Old-format output gives the member's own slot in a table row without a colon: "this
            // 1 8 17" sets role 1.
            if (key.starts_with("this")) pSb->role = atoi(key.c_str() + 4);
            continue;
        }
        if (!apply(trim(line.substr(0, colon)), trim(line.substr(colon + 1)), pSb)) return -1;
    }
    // 1 says that there was output, not that a UUID was found, which is why VELMRaidUuidGet also
    // tests szUuid.
    return any ? 1 : 0;
}
