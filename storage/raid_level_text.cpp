// The md level names of the RAID level flags, as mdadm prints them and the
// space map stores them.
#include "storage/internal.h"

#include "velm/storage/raid.h"

namespace velm::storage {

namespace {

struct LevelName {
    int level;
    std::string_view text;
};

// "raid10" stands before "raid1", so that the first name a text starts with
// is the longest.
constexpr LevelName kLevelNames[] = {{RAID_LEVEL_RAID6, "raid6"},  {RAID_LEVEL_RAID5, "raid5"},
                                     {RAID_LEVEL_RAID10, "raid10"}, {RAID_LEVEL_RAID1, "raid1"},
                                     {RAID_LEVEL_RAID0, "raid0"},   {RAID_LEVEL_LINEAR, "linear"}};

}  // namespace

const char *raid_level_text(int level) {
    for (const auto &name : kLevelNames)
        if (name.level == level) return name.text.data();
    return "";
}

int raid_level_of(std::string_view text) {
    for (const auto &name : kLevelNames)
        if (text == name.text) return name.level;
    return -1;
}

int raid_level_at_start(std::string_view text) {
    for (const auto &name : kLevelNames)
        if (text.starts_with(name.text)) return name.level;
    return -1;
}

}  // namespace velm::storage
