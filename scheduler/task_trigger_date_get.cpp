/*
 * Works out when a task runs next and stores it in the task as text. The current date is read once
 * and passed down, so every comparison in a call uses the same moment. A start date still ahead is
 * taken first, then a run time left today, and after that the next matching day, which is
 * normalized before it is written.
 */
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "common/diag.h"
#include "scheduler/task_internal.h"

VELM_SOURCE_NAME("sched_date");

namespace {

// A day holds at most this many run times; a longer repetition is cut.
constexpr int kMaxRunsPerDay = 32;

// The remainder lets callers pass a weekday plus an offset. Any character other than '0' counts as
// a set day.
bool week_day_set(const VELM_SCHED_TASK &task, uint32_t weekday) { return task.szWeek[weekday % 7] != '0'; }

// `cmp_start` is today against the start date; the caller has already dealt with dates before the
// start, so 0 means the start day itself.
bool is_run_day(const VELM_SCHED_TASK &task, const VELM_SCHED_DATE &now, int cmp_start) {
    switch (task.type) {
    case VELM_SCHED_TYPE_DAILY:
        return true;
    case VELM_SCHED_TYPE_WEEKLY:
        return week_day_set(task, now.weekday);
    default:
        if (cmp_start == 0) return true;
        if (task.type == VELM_SCHED_TYPE_MONTHLY) return now.day == task.startDay;
        if (task.type == VELM_SCHED_TYPE_YEARLY) return now.month == task.startMonth && now.day == task.startDay;
        return false;
    }
}

// The first of the day's run times later than now, as an hour.
bool next_hour_today(const VELM_SCHED_TASK &task, const VELM_SCHED_DATE &now, uint32_t &hour) {
    // Hour and minute are packed into one number that sorts by time: 14:05 becomes 1405.
    const uint64_t now_time = uint64_t{now.hour} * 100 + now.minute;
    // A last hour before the run hour leaves a single run at `runHour`.
    const uint64_t last = std::max(task.runHour, task.lastWorkHour);
    uint64_t h = task.runHour;
    for (int k = 0; k < kMaxRunsPerDay && h <= last; ++k) {
        // With `runHour` 9, `repeatHour` 4, `lastWorkHour` 18 and `runMin` 30, the runs are 9:30,
        // 13:30 and 17:30. At exactly 13:30, 1330 is not later than 1330, so the answer is 17.
        if (h * 100 + task.runMin > now_time) {
            hour = static_cast<uint32_t>(h);
            return true;
        }
        // A step of 0 would test the same hour again and again.
        if (task.repeatHour == 0) break;
        h += task.repeatHour;
    }
    return false;
}

// The hour comes separately because `d` may still carry the clock's own hour; the minute is the
// task's.
void write_text(VELM_SCHED_TASK *task, const VELM_SCHED_DATE &d, uint32_t hour) {
    snprintf(task->szNextTriggerTime, sizeof(task->szNextTriggerTime), "%04u-%02u-%02u %02u:%02u", d.year, d.month,
             d.day, hour, task->runMin);
}

}  // namespace

namespace velm::scheduler {

int trigger_date_at(VELM_SCHED_TASK *task, const VELM_SCHED_DATE &now) {
    VELM_SCHED_DATE date = now;
    const VELM_SCHED_DATE start{task->startYear, task->startMonth, task->startDay, 0, 0, 0};
    const bool dated = task->type == VELM_SCHED_TYPE_ONCE || task->type == VELM_SCHED_TYPE_MONTHLY ||
                       task->type == VELM_SCHED_TYPE_YEARLY;
    const int cmp_start = dated ? VELMSchedDateCompare(&now, &start) : 1;
    if (dated && cmp_start < 0) {
        write_text(task, start, task->runHour);  // as stored, not normalized
        return 0;
    }
    uint32_t hour = 0;
    // Both must hold: on a run day whose last run has passed, the search goes on to a later day
    // below.
    if (is_run_day(*task, now, cmp_start) && next_hour_today(*task, now, hour)) {
        write_text(task, now, hour);
        return 0;
    }
    switch (task->type) {
    case VELM_SCHED_TYPE_ONCE:
        copy_text(task->szNextTriggerTime, sizeof(task->szNextTriggerTime), "N/A");
        return 0;
    case VELM_SCHED_TYPE_WEEKLY: {
        // Starts with tomorrow; 7 is the same weekday a week on. From weekday 5 with just day 2
        // set, `d` stops at 4, since (5 + 4) % 7 is 2.
        uint32_t d = 1;
        while (d <= 7 && !week_day_set(*task, now.weekday + d)) ++d;
        date.day += d;
        break;
    }
    case VELM_SCHED_TYPE_MONTHLY:
        // Reaching this point on the day itself means its runs are over, so an equal day also
        // moves on. In December this gives month 13, which is left for the normalization.
        if (task->startDay <= now.day) ++date.month;
        date.day = task->startDay;
        break;
    case VELM_SCHED_TYPE_YEARLY:
        // The year stays when the month and day are still to come; today's date counts as passed,
        // because its runs are over.
        if (!(task->startMonth > now.month || (task->startMonth == now.month && task->startDay > now.day))) {
            ++date.year;
        }
        date.month = task->startMonth;
        date.day = task->startDay;
        break;
    default:  // daily
        ++date.day;
    }
    if (VELMSchedDateNormalize(&date) < 0) {
        VELM_LOG(LOG_ERR, "date normalization failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    // A later day begins with its first run, hence `runHour` and not a repeated hour.
    write_text(task, date, task->runHour);
    return 0;
}

}  // namespace velm::scheduler

extern "C" int VELMSchedTaskTriggerDateGet(VELM_SCHED_TASK *pTask) {
    VLIBC_ARG_NONNULL(pTask, -1);
    VELM_SCHED_DATE now{};
    if (VELMSchedDateGet(&now) < 0) {
        VELM_LOG(LOG_ERR, "get date failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
    } else if (velm::scheduler::trigger_date_at(pTask, now) == 0) {
        return 0;
    }
    VELM_LOG(LOG_ERR, "get trigger date failed. [%ld] " VELM_ERR_FMT, static_cast<long>(pTask->id), VELM_ERR_ARGS);
    return -1;
}
