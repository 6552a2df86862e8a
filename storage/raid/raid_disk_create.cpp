/*
 * Turns one sysfs member directory of an md array into a RAID_DISK. The device name comes from the
 * directory's own name, the state and slot from the attribute files inside it. The record reaches
 * the caller, who then owns it, only when all three are known; otherwise it is freed and the call
 * fails.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/diag.h"
#include "storage/raid/internal.h"

VELM_SOURCE_NAME("raid_disk_create");

namespace {

using velm::storage::read_attribute_line;

// The attribute can hold several flags at once, so they are searched for as substrings and the
// order of the tests sets the priority: "faulty" wins over whatever stands beside it. Text without
// "spare" and without a fault word counts as in sync.
int member_state(const std::string &dir, int *state) {
    std::string text;
    if (read_attribute_line(dir + "/state", 32, text) < 0) return -1;
    if (text.find("faulty") != std::string::npos) {
        *state = RAID_DISK_FAULTY;
    } else if (text.find("error") != std::string::npos) {
        *state = RAID_DISK_ERROR;
    } else if (text.find("in_sync") != std::string::npos || text.find("spare") == std::string::npos) {
        *state = RAID_DISK_IN_SYNC;
    } else {
        // The driver calls a member "spare" both while it is idle and while it is being rebuilt.
        // The slot tells them apart: "none" is an idle spare, a number is a slot being rebuilt.
        std::string slot;
        if (read_attribute_line(dir + "/slot", 32, slot) < 0) return -1;
        *state = slot.find("none") != std::string::npos ? RAID_DISK_SPARE : RAID_DISK_REBUILDING;
    }
    return 0;
}

// Stores the slot number, or -1 for "none", so a negative slot is a valid result and not an error.
int member_slot(const std::string &dir, int *slot) {
    std::string path = dir + "/slot";
    std::string text;
    if (read_attribute_line(path, 64, text) < 0) {
        if (VLIBCErrGet() == VELMERR_OPEN) {
            VELM_LOG(LOG_ERR, "failed to fopen %s, errno=%m", path.c_str());
        } else {
            VELM_LOG(LOG_ERR, "Failed get disk slot, errno=%m");
        }
        return -1;
    }
    *slot = text == "none" ? -1 : atoi(text.c_str());
    return 0;
}

}  // namespace

extern "C" int VELMRaidDiskCreate(const char *szDir, RAID_DISK **ppDisk) {
    if (szDir == nullptr || ppDisk == nullptr) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    const char *dev = strstr(szDir, "dev-");
    if (dev == nullptr) {
        VELM_LOG(LOG_DEBUG, "Failed to strstr %s, errno=%m", szDir);
        VLIBC_ERR_SET(0x9A00);
        VELM_LOG(LOG_DEBUG, "Failed to get path from %s ,errno=0X%X", szDir, VLIBCErrGet());
        return -1;
    }
    RAID_DISK *disk = VELMRaidDiskListAlloc();
    if (disk == nullptr) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    // Skips the four characters of "dev-": a directory ending in "dev-sda3" gives "/dev/sda3".
    snprintf(disk->szName, sizeof disk->szName, "/dev/%s", dev + 4);
    std::string dir(szDir);
    if (member_state(dir, &disk->state) < 0) {
        VELM_LOG(LOG_DEBUG, "Failed to get status from %s, errno=0X%X", szDir, VLIBCErrGet());
        free(disk);
        return -1;
    }
    if (member_slot(dir, &disk->slot) < 0) {
        VELM_LOG(LOG_DEBUG, "Failed to get slot of %s, errno=0X%X", szDir, VLIBCErrGet());
        free(disk);
        return -1;
    }
    *ppDisk = disk;
    return 0;
}
