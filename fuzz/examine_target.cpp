// mdadm's examine output: the superblock read from any output has bounded,
// terminated strings and an md path of the "/dev/md<N>" form, and printing
// that superblock the way mdadm does and reading it again gives it back.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_util.h"
#include "fuzz/targets.h"
#include "storage/raid/internal.h"

using namespace velm::fuzz;

namespace {

constexpr const char *kName = "examine";

bool terminated(const char *text, size_t size) { return std::memchr(text, '\0', size) != nullptr; }

// An empty text from raid_level_text marks a level it has no name for, which counts as a failure
// of the parser.
const char *level_name(int level) {
    const char *text = velm::storage::raid_level_text(level);
    if (*text == '\0') fail(kName, "level outside the known flags");
    return text;
}

// The superblock as mdadm prints it (the fields this parser reads).
std::string examine_text(const RAID_SUPERBLOCK &sb) {
    char line[256];
    std::string text = "/dev/sda5:\n          Magic : a92b4efc\n";
    std::snprintf(line, sizeof line, "        Version : %d.%d\n", sb.metaMajor, sb.metaMinor);
    text += line;
    // Empty and zero fields are left out: the second read starts from a zeroed superblock, so they
    // come back unchanged.
    if (sb.szUuid[0]) text += std::string("     Array UUID : ") + sb.szUuid + " (local to host velm)\n";
    // Skipping the 7 characters of "/dev/md" leaves the number, so "/dev/md2" is printed as
    // "velm:2".
    if (sb.szMdPath[0]) text += std::string("           Name : velm:") + (sb.szMdPath + 7) + "\n";
    if (sb.level) text += std::string("     Raid Level : ") + level_name(sb.level) + "\n";
    std::snprintf(line, sizeof line, "   Raid Devices : %d\n         Events : %d\n   this %d\n", sb.raidDevices,
                  sb.events, sb.role);
    return text + line;
}

// Compares field by field and strings only up to their terminator, so padding and leftover bytes
// do not count.
bool same(const RAID_SUPERBLOCK &a, const RAID_SUPERBLOCK &b) {
    return a.metaMajor == b.metaMajor && a.metaMinor == b.metaMinor && std::strcmp(a.szUuid, b.szUuid) == 0 &&
           std::strcmp(a.szMdPath, b.szMdPath) == 0 && a.level == b.level && a.raidDevices == b.raidDevices &&
           a.role == b.role && a.events == b.events;
}

}  // namespace

int velm_fuzz_examine(const uint8_t *data, size_t size) {
    const std::string output(reinterpret_cast<const char *>(data), size);
    RAID_SUPERBLOCK sb{};
    const int result = velm::storage::parse_examine(output, &sb);
    // Empty output has to give 0 and any other output 1; -1 is accepted for both.
    if (result != -1 && result != (output.empty() ? 0 : 1)) fail(kName, "result");
    // Comes before the string functions below, which rely on the terminators. It applies after a
    // result of -1 as well.
    if (!terminated(sb.szUuid, sizeof sb.szUuid) || !terminated(sb.szMdPath, sizeof sb.szMdPath))
        fail(kName, "string not terminated");
    if (sb.szMdPath[0]) {
        const char *number = sb.szMdPath + 7;
        char *end = nullptr;
        if (std::strncmp(sb.szMdPath, "/dev/md", 7) == 0) std::strtol(number, &end, 10);
        // A wrong prefix leaves end null, "/dev/md" alone leaves it at number, and "/dev/md1x"
        // leaves it on the x, so this one test covers all three.
        if (end == nullptr || end == number || *end != '\0') fail(kName, "md path not of the /dev/md<N> form");
    }
    // Only a superblock that was read successfully goes through the round trip.
    if (result != 1) return 0;

    RAID_SUPERBLOCK again{};
    if (velm::storage::parse_examine(examine_text(sb), &again) != 1) fail(kName, "printed superblock not read");
    if (!same(sb, again)) fail(kName, "printed superblock read back differently");
    return 0;
}
