// Private helpers of the md RAID code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "storage/internal.h"
#include "velm/storage/raid.h"

namespace velm::storage {

// The information of an array whose members are to change; null when it
// cannot be read, with "Failed to get RAID '<array>' info. Can not add disk
// into it. " logged at the caller's `source` and `line`.
[[nodiscard]] RaidInfoOwner raid_info_for_change(const char *array, const char *source, int line);

// The level flag of an md level (0 raid0, 1, 5, 6, 10, -1 linear); 0 for
// any other level.
constexpr int md_level_flag(int md_level) {
    switch (md_level) {
        case 0: return RAID_LEVEL_RAID0;
        case 1: return RAID_LEVEL_RAID1;
        case 5: return RAID_LEVEL_RAID5;
        case 6: return RAID_LEVEL_RAID6;
        case 10: return RAID_LEVEL_RAID10;
        case -1: return RAID_LEVEL_LINEAR;
        default: return 0;
    }
}

// Parses "/dev/md%d"; -1 when the path does not have that form.
int md_number_of(const char *path);

// Reads the first line of a small attribute file (newline removed) into
// `line`; 0, or -1 with the error record set (0x0900 open, 0x0A00 empty).
int read_attribute_line(const std::string &path, size_t max, std::string &line);

// The sync action of an array, from its sysfs "sync_action": 0 idle,
// 1 frozen, 2 reshape, 3 resync, 4 check, 5 repair, 6 recover; -1 on failure.
int raid_sync_action_get(int md_num);

// The md number named by a device's superblock: 1 and the number, 0 when the
// device has none, -1 on failure.
int superblock_md_number(const std::string &device, int *md_num);

// Fills the superblock from mdadm's examine output: 1 read, 0 when the
// output is empty, -1 on a malformed value.
int parse_examine(const std::string &output, RAID_SUPERBLOCK *sb);

// The md paths VELMRaidPathEnum lists; with `keep_unknown`, an array whose
// running cannot be asked is listed too (its status then tells it unknown)
// instead of failing the listing.
int raid_path_enum(VLIBCSzList **ppList, bool keep_unknown);

}  // namespace velm::storage
