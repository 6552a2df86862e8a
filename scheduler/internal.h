// Helpers shared by the crontab schedule operations.
#pragma once

#include <string>
#include <string_view>

#include "velm/scheduler/schedule.h"

namespace velm::scheduler {

// True when the text holds anything a reader may take as the end of a line:
// CR, LF, VT, FF, or the Unicode NEL, LS and PS.
bool has_line_break(std::string_view text);

// A command that may be looked up or written: non-empty, NUL-terminated
// within the record's field, without a line break. An empty command would
// match every line of the crontab.
bool command_usable(const char *command, size_t field_size);

// The crontab line of a schedule, or an empty string when the schedule is
// invalid or the line would be longer than the crontab line limit. The
// caller logs and sets the record.
std::string schedule_line(const VELMSCHEDULE &schedule);

// Reads a crontab line into the schedule (the command, its first word, only
// when the line has one): 1, or -1 when the hour or weekday fields are
// missing or out of range (the record may then be partly set).
int schedule_parse_line(const char *line, VELMSCHEDULE *schedule);

// Checks a schedule before it is written; on failure (null included) logs
// with the operation's name and line, sets VELMERR_BAD_PARAMETERS in the
// name of `source` and returns false.
bool schedule_valid(const VELMSCHEDULE *schedule, const char *source, const char *func, int line);
#define VELM_SCHEDULE_VALID(schedule) \
    ::velm::scheduler::schedule_valid((schedule), kVelmSourceName, __func__, __LINE__)

// Removes the command's line through VELMUpdateCrontab with the hang-up
// flag; the failure is logged with the operation's name and line.
int remove_schedule(const char *command, int hup, const char *source, const char *func, int line);
#define VELM_SCHEDULE_REMOVE(command, hup) \
    ::velm::scheduler::remove_schedule((command), (hup), kVelmSourceName, __func__, __LINE__)

// Sends SIGHUP to crond when its pid file is a regular file. The pid must
// name a running process called "crond": a stale or forged pid file never
// signals another process or a process group. 0 when signalled or when
// there is no pid file, -1 (record set) when no crond could be signalled.
int hup_crond();

}  // namespace velm::scheduler
