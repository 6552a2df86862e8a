// Schedules: crontab lines and the power schedule file.
//
// Crontab schedule lines. A line read as a schedule has hours and interval
// within the day and weekdays within the week; when it is one the writer
// takes, the line written for it reads back as the same schedule. The other
// way round, a schedule made of the input's first bytes (and its command
// from the rest) is either refused by the writer or written as one bounded
// line without a break, which reads back as that schedule.
//
// The power schedule file (the whole input): each section gives at most as
// many entries as asked, fewer asked gives the first of them, and the
// sections written again and read back give the same entries, each field
// cut to its bits.
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/fuzz_util.h"
#include "fuzz/targets.h"
#include "scheduler/internal.h"
#include "scheduler/power_internal.h"

using namespace velm::fuzz;
using velm::scheduler::schedule_line;
using velm::scheduler::schedule_parse_line;

namespace {

constexpr const char *kName = "schedule";
constexpr const char *kMark = "velm-fuzz-untouched";

VELMSCHEDULE marked() {
    VELMSCHEDULE s;
    std::memset(&s, 0, sizeof s);
    std::strcpy(s.szCommand, kMark);
    return s;
}

bool same(const VELMSCHEDULE &a, const VELMSCHEDULE &b) {
    return a.uWeekdays == b.uWeekdays && a.iHour == b.iHour && a.iLastHour == b.iLastHour &&
           a.iInterval == b.iInterval && a.iMinute == b.iMinute && std::strcmp(a.szCommand, b.szCommand) == 0;
}

// The runs a day of a written schedule, counted hour by hour.
int runs_of(const VELMSCHEDULE &s) {
    if (s.iInterval == 0 || s.iLastHour == s.iHour) return 1;
    int runs = 0;
    for (int hour = s.iHour; hour <= s.iLastHour; hour += s.iInterval) ++runs;
    return runs;
}

// Writes the schedule; when the writer takes it, the line reads back as it.
void round_trip(const VELMSCHEDULE &s) {
    const std::string line = schedule_line(s);
    if (line.empty()) return;
    if (line.size() > VELM_SCHEDULE_LINE_MAX || velm::scheduler::has_line_break(line))
        fail(kName, "written line too long or broken");
    VELMSCHEDULE again = marked();
    if (schedule_parse_line(line.c_str(), &again) != 1) fail(kName, "written line not read");
    // The reader takes the command's first word; the writer's range with
    // one hour reads back as that hour; bits past the week are not written.
    VELMSCHEDULE want = s;
    want.uWeekdays &= VELM_SCHEDULE_EVERY_DAY;
    const char *first = s.szCommand + std::strspn(s.szCommand, " \t");
    const std::string word(first, std::strcspn(first, " \t"));
    std::strcpy(want.szCommand, word.empty() ? kMark : word.c_str());
    if (want.iInterval == 0 || want.iLastHour == want.iHour) {
        want.iLastHour = want.iHour;
        want.iInterval = 0;
    }
    if (!same(want, again)) {
        std::fprintf(stderr, "line [%s] read back as %x %d-%d/%d :%d [%s]\n", line.c_str(), again.uWeekdays,
                     again.iHour, again.iLastHour, again.iInterval, again.iMinute, again.szCommand);
        fail(kName, "written line read back as another schedule");
    }
    if (again.iRunsPerDay != runs_of(again)) fail(kName, "runs a day differ from the hours");
}

void check_line(std::string line) {
    line = line.substr(0, line.find('\n')).substr(0, VELM_SCHEDULE_LINE_MAX);
    line = line.substr(0, line.find('\0'));
    VELMSCHEDULE s = marked();
    if (schedule_parse_line(line.c_str(), &s) != 1) return;
    if (s.iHour < 0 || s.iHour > 23 || s.iLastHour < 0 || s.iLastHour > 23 || s.iInterval < 0 || s.iInterval > 23 ||
        (s.uWeekdays & ~uint32_t{VELM_SCHEDULE_EVERY_DAY}) != 0)
        fail(kName, "read schedule out of its bounds");
    if (std::memchr(s.szCommand, '\0', sizeof s.szCommand) == nullptr) fail(kName, "command not terminated");
    round_trip(s);
}

bool same_entry(const AUTO_POWER_ENTRY &a, const AUTO_POWER_ENTRY &b) {
    return a.enabled == b.enabled && a.weekdays == b.weekdays && a.hour == b.hour && a.minute == b.minute;
}

void check_power_file(const uint8_t *data, size_t size) {
    using velm::scheduler::power::conf_read;
    ScratchFile file(data, size);
    AUTO_POWER_ENTRY entries[2][VELM_POWER_ENTRY_MAX];
    int counts[2];
    for (int section : {VELM_POWER_ON, VELM_POWER_OFF}) {
        AUTO_POWER_ENTRY *read = entries[section];
        counts[section] = conf_read(file.path(), section, VELM_POWER_ENTRY_MAX, read);
        if (counts[section] < -1 || counts[section] > VELM_POWER_ENTRY_MAX) fail(kName, "power entries out of bounds");
        if (counts[section] <= 0) continue;
        AUTO_POWER_ENTRY fewer[VELM_POWER_ENTRY_MAX];
        const int max = counts[section] / 2;
        if (conf_read(file.path(), section, max, fewer) != max) fail(kName, "fewer power entries asked, other count");
        for (int i = 0; i < max; ++i)
            if (!same_entry(fewer[i], read[i])) fail(kName, "fewer power entries asked, other entries");
    }

    ScratchDir dir;
    const std::string path = dir.put("power_sched.conf", "");
    FILE *fp = std::fopen(path.c_str(), "w");
    if (!fp) fail(kName, "scratch power file");
    for (int section : {VELM_POWER_ON, VELM_POWER_OFF})
        if (VELMAutoPowerConfSectionWrite(fp, section, counts[section] < 0 ? 0 : counts[section], entries[section]) != 0)
            fail(kName, "power section not written");
    std::fclose(fp);
    for (int section : {VELM_POWER_ON, VELM_POWER_OFF}) {
        AUTO_POWER_ENTRY again[VELM_POWER_ENTRY_MAX];
        const int count = conf_read(path.c_str(), section, VELM_POWER_ENTRY_MAX, again);
        if (count != (counts[section] < 0 ? 0 : counts[section])) fail(kName, "written power section, other count");
        for (int i = 0; i < count; ++i) {
            const AUTO_POWER_ENTRY &e = entries[section][i];
            const AUTO_POWER_ENTRY want{static_cast<uint8_t>(e.enabled & 0x1), static_cast<uint8_t>(e.weekdays & 0x7f),
                                        static_cast<uint8_t>(e.hour & 0x1f), static_cast<uint8_t>(e.minute & 0x3f)};
            if (!same_entry(want, again[i])) fail(kName, "written power entry read back differently");
        }
    }
}

}  // namespace

int velm_fuzz_schedule(const uint8_t *data, size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);
    check_line(input);
    check_power_file(data, size);

    if (size < 5) return 0;
    VELMSCHEDULE s = marked();
    // Slightly past each range, so that the writer's checks are tried.
    s.uWeekdays = data[0];
    s.iHour = data[1] % 26 - 1;
    s.iLastHour = data[2] % 26 - 1;
    s.iInterval = data[3] % 26 - 1;
    s.iMinute = data[4] % 62 - 1;
    const std::string command = input.substr(5, sizeof s.szCommand - 1);
    std::memcpy(s.szCommand, command.c_str(), command.size() + 1);
    round_trip(s);
    return 0;
}
