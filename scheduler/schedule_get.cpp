#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/diag.h"
#include "scheduler/internal.h"
#include "velm/core/file.h"

VELM_SOURCE_NAME("crontab_schedule_get");

namespace {

// Longest hour or weekday text read; a longer one reads as absent.
constexpr size_t kFieldMax = 19;

// The blank-separated words of a crontab line, read one by one.
class Words {
public:
    explicit Words(std::string_view line) : rest_(line) {}
    std::string_view next() {
        const size_t start = rest_.find_first_not_of(" \t");
        if (start == std::string_view::npos) return rest_ = {};
        rest_.remove_prefix(start);
        const size_t end = rest_.find_first_of(" \t");
        std::string_view word = rest_.substr(0, end);
        rest_.remove_prefix(word.size());
        return word;
    }

private:
    std::string_view rest_;
};

// A whole decimal number (optional sign) that fits an int.
bool to_int(std::string_view text, int &value) {
    const std::string copy(text);
    char *end = nullptr;
    errno = 0;
    const long parsed = strtol(copy.c_str(), &end, 10);
    if (copy.empty() || *end != '\0' || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) return false;
    value = static_cast<int>(parsed);
    return true;
}

// The line's fields as far as they follow the written format
// "minute hour * * weekdays root command"; fields after the first mismatch
// stay empty.
struct Fields {
    int minute = 0;
    std::string hours, weekdays, command;
};

Fields scan(std::string_view line) {
    Fields f;
    Words words(line);
    if (!to_int(words.next(), f.minute)) return f;
    const std::string_view hours = words.next();
    if (hours.size() > kFieldMax || words.next() != "*" || words.next() != "*") return f;
    const std::string_view weekdays = words.next();
    if (weekdays.size() > kFieldMax) return f;
    f.hours = hours;
    f.weekdays = weekdays;
    if (words.next() == "root") f.command = words.next();
    return f;
}

uint32_t parse_weekdays(std::string_view text) {
    if (text == "*") return VELM_SCHEDULE_EVERY_DAY;
    uint32_t weekdays = 0;
    while (!text.empty()) {
        const size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
        if (item.empty()) continue;
        int day = -1;
        // Anything but a plain number ("1-5", "mon") is skipped rather than
        // read as the number it begins with.
        const bool number = to_int(item, day);
        if (number && 0 <= day && day <= 6) {
            weekdays |= 1u << day;
        } else if (!number || day != 7) {
            if (!number) day = atoi(std::string(item).c_str());
            syslog(LOG_ERR, "%s(%d): wday field exceeded. : %d", "VELMScheduleGet", __LINE__, day);
        }
    }
    return weekdays;
}

// "h-l/i" sets hour, last hour and interval; a text of at most two
// characters is the hour ("*" reads as 0). False for anything else.
bool parse_hours(const std::string &text, VELMSCHEDULE &s) {
    const std::string_view hours = text;
    const size_t slash = hours.find('/');
    if (hours.find('-') != std::string_view::npos && slash != std::string_view::npos) {
        // A sign may lead the first number; the range dash follows it.
        const size_t dash = hours.find('-', 1);
        return dash < slash && to_int(hours.substr(0, dash), s.iHour) &&
               to_int(hours.substr(dash + 1, slash - dash - 1), s.iLastHour) &&
               to_int(hours.substr(slash + 1), s.iInterval);
    }
    if (hours.size() > 2) return false;
    s.iHour = s.iLastHour = atoi(text.c_str());
    s.iInterval = 0;
    return true;
}

}  // namespace

int velm::scheduler::schedule_parse_line(const char *line, VELMSCHEDULE *pSchedule) {
    const Fields fields = scan(line);
    pSchedule->iMinute = fields.minute;
    if (!fields.command.empty()) {
        memcpy(pSchedule->szCommand, fields.command.c_str(), fields.command.size() + 1);
    }
    if (fields.hours.empty() || fields.weekdays.empty()) {
        syslog(LOG_ERR, "%s(%d): wday or hours field from /etc/crontab is empty ", "VELMScheduleGet", __LINE__);
        return -1;
    }
    pSchedule->uWeekdays = parse_weekdays(fields.weekdays);
    if (!parse_hours(fields.hours, *pSchedule)) {
        syslog(LOG_ERR, "%s(%d): hour field format error. : %s", "VELMScheduleGet", __LINE__, fields.hours.c_str());
        return -1;
    }
    const VELMSCHEDULE &s = *pSchedule;
    if (s.iHour < 0 || s.iHour > 23 || s.iLastHour < 0 || s.iLastHour > 23 || s.iInterval < 0 || s.iInterval > 23) {
        syslog(LOG_ERR, "%s(%d): hour field exceeded. : ", "VELMScheduleGet", __LINE__);
        return -1;
    }
    pSchedule->iRunsPerDay = s.iInterval == 0 ? 1 : (s.iLastHour - s.iHour) / s.iInterval + 1;
    return 1;
}

extern "C" int VELMScheduleGet(const char *szCommand, PVELMSCHEDULE pSchedule) {
    if (pSchedule == nullptr || !velm::scheduler::command_usable(szCommand, VELM_SCHEDULE_LINE_MAX + 1)) {
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    char line[VELM_SCHEDULE_LINE_MAX + 1];
    const int found = VLIBCFileGetLine(VELM_CRONTAB_PATH, szCommand, line, sizeof(line), 0);
    if (found < 0) {
        syslog(LOG_ERR, "%s(%d): fail to get schedule line from /etc/crontab", __func__, __LINE__);
        return -1;
    }
    if (found == 0) {
        VLIBC_ERR_SET(VELMERR_NOT_FOUND);
        return 0;
    }
    return velm::scheduler::schedule_parse_line(line, pSchedule);
}
