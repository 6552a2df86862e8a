// Shared pieces of the crontab schedule operations: the line format, the
// schedule check and the hang-up of crond.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/diag.h"
#include "scheduler/internal.h"
#include "velm/core/file.h"
#include "velm/core/proc.h"

VELM_SOURCE_NAME("crontab_schedule");

namespace velm::scheduler {

namespace {

bool in_range(int value, int low, int high) { return low <= value && value <= high; }

// "*" for every day, else the set days 0-6 in ascending order joined by ",".
std::string weekday_text(uint32_t weekdays) {
    if (weekdays == VELM_SCHEDULE_EVERY_DAY) return "*";
    std::string text;
    for (int day = 0; day <= 6; ++day) {
        if (weekdays & (1u << day)) {
            if (!text.empty()) text += ',';
            text += std::to_string(day);
        }
    }
    return text;
}

std::string hour_text(const VELMSCHEDULE &s) {
    char text[20];
    if (s.iInterval == 0 || s.iLastHour == s.iHour) {
        snprintf(text, sizeof(text), "%d", s.iHour);
    } else {
        snprintf(text, sizeof(text), "%d-%d/%d", s.iHour, s.iLastHour, s.iInterval);
    }
    return text;
}

bool times_valid(const VELMSCHEDULE &s) {
    return (s.uWeekdays & VELM_SCHEDULE_EVERY_DAY) != 0 && in_range(s.iHour, 0, 23) &&
           in_range(s.iLastHour, s.iHour, 23) && in_range(s.iInterval, 0, 23) && in_range(s.iMinute, 0, 59);
}

// Whether the process is crond, as its status file names it.
bool is_crond(int pid) {
    VLIBC_PROC_INFO info{};
    info.pid = pid;
    return VLIBCProcStatusParse(&info) == 0 && strcmp(info.szName, "crond") == 0;
}

// Signals the process through a pidfd taken before the name check, so that
// a pid reused after the check is never signalled. Kernels without pidfds
// fall back to kill after the same check.
bool signal_crond(int pid, int sig) {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        if (errno != ENOSYS) return false;
        return is_crond(pid) && kill(pid, sig) == 0;
    }
    const bool sent = is_crond(pid) && syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0) == 0;
    close(pidfd);
    return sent;
}

}  // namespace

bool has_line_break(std::string_view text) {
    static constexpr std::string_view kBreaks[] = {"\r", "\n", "\v", "\f", "\xC2\x85", "\xE2\x80\xA8",
                                                   "\xE2\x80\xA9"};
    for (std::string_view brk : kBreaks) {
        if (text.find(brk) != std::string_view::npos) return true;
    }
    return false;
}

bool command_usable(const char *command, size_t field_size) {
    if (command == nullptr) return false;
    const size_t length = strnlen(command, field_size);
    return length != 0 && length < field_size && !has_line_break({command, length});
}

std::string schedule_line(const VELMSCHEDULE &s) {
    if (!times_valid(s) || !command_usable(s.szCommand, sizeof(s.szCommand))) return {};
    const std::string hours = hour_text(s), days = weekday_text(s.uWeekdays);
    char line[VELM_SCHEDULE_LINE_MAX + 1];
    const int length = snprintf(line, sizeof(line), "%d\t%s\t*\t*\t%s\troot\t%s", s.iMinute, hours.c_str(),
                                days.c_str(), s.szCommand);
    // A cut line would run a different command as root.
    if (length < 0 || length > VELM_SCHEDULE_LINE_MAX) return {};
    return line;
}

bool schedule_valid(const VELMSCHEDULE *s, const char *source, const char *func, int line) {
    if (s == nullptr) {
        VLIBCErrSet(VELMERR_BAD_PARAMETERS, source, line);
        syslog(LOG_ERR, "%s(%d): PVELMSCHEDULE is NULL", func, line);
        return false;
    }
    if (!schedule_line(*s).empty()) return true;
    VLIBCErrSet(VELMERR_BAD_PARAMETERS, source, line);
    syslog(LOG_ERR, "%s(%d): time or command error %d,%d,%d,%d,%.*s", func, line, s->iHour, s->iMinute,
           s->iInterval, s->iLastHour, static_cast<int>(strnlen(s->szCommand, sizeof(s->szCommand))), s->szCommand);
    return false;
}

int remove_schedule(const char *command, int hup, const char *source, const char *func, int line) {
    if (command == nullptr) {
        VLIBCErrSet(VELMERR_BAD_PARAMETERS, source, line);
        return -1;
    }
    if (VELMUpdateCrontab(command, nullptr, hup) != 0) {
        syslog(LOG_ERR, "%s(%d): fail to remove schedule to /etc/crontab", func, line);
        return -1;
    }
    return 0;
}

int hup_crond() {
    if (!VLIBCFileIsRegular(VELM_CROND_PID_PATH)) return 0;
    const int pid = VLIBCProcPidFileRead(VELM_CROND_PID_PATH);
    // 0 and negative numbers would signal process groups.
    if (pid <= 0) return VLIBC_FAIL(VELMERR_FORMAT);
    if (!signal_crond(pid, SIGHUP)) return VLIBC_FAIL(VELMERR_NOT_FOUND);
    return 0;
}

}  // namespace velm::scheduler
