// Helpers shared by the scheduled-task operations.
#pragma once

#include <cstddef>
#include <ctime>
#include <memory>

#include "common/owners.h"
#include "velm/core/strhash.h"
#include "velm/scheduler/task.h"

namespace velm::scheduler {

// Copies a C string with the bound of the destination (cut to size - 1).
void copy_text(char *dst, size_t size, const char *src);

// True when the path is a regular file itself (a symbolic link is not).
bool is_plain_file(const char *path);

// True when the working copy of the task store can be read: a regular file
// that root owns and no one else may write. Anything else at its name is
// replaced by a copy of the store, or removed when there is none; a missing
// working copy stays missing (it reads as an empty store).
bool working_copy_ready();

// Year, month, day and weekday of the date from the broken-down time.
void date_from_tm(const struct tm &tm, VELM_SCHED_DATE *date);
// The failure of a date conversion: VELMERR_EXEC recorded, "localtime
// failed." logged with the error text; -1.
int date_time_failure();

// Fills the task's next trigger time as seen at `now`; 0, or -1 with the
// failure logged and the record set.
int trigger_date_at(VELM_SCHED_TASK *task, const VELM_SCHED_DATE &now);

// Fills the task from one store section (parm_table's rules, defaults for
// absent keys); the command is left as the section holds it. 0 or -1.
int convert_fields_from_hash(VELM_SCHED_TASK *task, const VLIBCSzHash *hash, const char *source);

}  // namespace velm::scheduler
