/*
 * Reads one section of the power schedule file into the caller's array. It skips ahead to the
 * section's header, then unpacks the number lines until the next header, the end of the file or a
 * full array. The result is the count of entries stored.
 */
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/lines.h"
#include "common/owners.h"
#include "common/diag.h"
#include "velm/core/file.h"
#include "scheduler/power_internal.h"
#include "velm/scheduler/power.h"

VELM_SOURCE_NAME("external_auto_power_conf_get");

namespace {

// One line buffer of getline(3), freed at the end.

// An entry from a value line: four bytes of the number, most significant first.
AUTO_POWER_ENTRY unpack_entry(const char *line) {
    // 16909060 is 0x01020304 and unpacks to the bytes 1, 2, 3 and 4; each narrowing cast keeps
    // just the low eight bits of the shifted value.
    const auto value = static_cast<uint32_t>(strtoul(line, nullptr, 10));
    return AUTO_POWER_ENTRY{static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

}  // namespace

int velm::scheduler::power::conf_read(const char *path, int section, int max, AUTO_POWER_ENTRY *pEntries) {
    VLIBC_ARG_NONNULL(pEntries, -1);
    VLIBC_ARG_CHECK(max >= 0, -1);
    velm::UniqueFile fp(fopen(path, "re"));
    if (!fp) {
        // A file that does not exist counts as an empty schedule, so callers get 0 entries and not
        // the -1 of a real failure.
        if (errno == ENOENT) return 0;
        return VLIBC_FAIL(VELMERR_OPEN);
    }
    const char *name = section == VELM_POWER_ON ? VELM_POWER_SECTION_ON : VELM_POWER_SECTION_OFF;
    velm::LineReader reader(fp.get());
    std::string_view line;
    bool found = false;
    while (!found && reader.next(line)) {
        found = VLIBCFileMatchSection(line.data(), static_cast<int>(line.size()) + 1, name);
    }
    if (!found) return -1;  // no header: the section cannot be read

    int count = 0;
    // The bound is tested before the next line is read, so a full array is never overrun and a max
    // of 0 stores nothing.
    while (count < max && reader.next(line)) {
        if (line[0] == '[') break;
        // Lines that do not start with a digit are passed over without using up a slot.
        if (!isdigit(static_cast<unsigned char>(line[0]))) continue;
        pEntries[count++] = unpack_entry(line.data());
    }
    return count;
}

int VELMAutoPowerConfGet(int section, int max, AUTO_POWER_ENTRY *pEntries) {
    return velm::scheduler::power::conf_read(VELM_POWER_SCHED_PATH, section, max, pEntries);
}
