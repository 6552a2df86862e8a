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

// The file the stored tasks are read from: the working copy when root
// alone may write it. Anything else at its name (a folder moved aside), or
// no copy at all, is first replaced by a copy of the store; when that
// cannot be done ("/tmp" full) the store itself is read. Null when there is
// neither store nor trusted copy (no task stored; a planted file is removed).
const char *tasks_file();

// Makes the working copy again from the store (a new file of ours renamed
// over whatever stands at its name); false when that failed.
bool rebuild_working_copy();

// Moves a folder someone made at the working copy's name aside; false, with
// VELMERR_ACCESS set and logged, when one stays there: a write could not put
// its copy there, so it must not change the store either.
bool working_copy_name_free();

// Writes (or, without a task, removes) the task's section in the store and
// the working copy; `must_be_new`: a section already stored under the id is
// never replaced (VELMERR_EXISTS). 1 written, 0 nothing to remove, -1.
int store_task(long id, const VELM_SCHED_TASK *task, bool must_be_new);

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
