/*
 * Fills a date with the current local day, hour and minute. The clock is read once, so all fields
 * describe the same moment, and a failed conversion leaves the date untouched.
 */
#include <cerrno>
#include <ctime>

#include "common/diag.h"
#include "platform/platform.h"
#include "scheduler/task_internal.h"
#include "velm/scheduler/task.h"

VELM_SOURCE_NAME("sched_date");

extern "C" int VELMSchedDateGet(VELM_SCHED_DATE *pDate) {
    VLIBC_ARG_NONNULL(pDate, -1);
    const time_t now = velm::platform::now();
    struct tm tm {};
    if (localtime_r(&now, &tm) == nullptr) return velm::scheduler::date_time_failure();
    velm::scheduler::date_from_tm(tm, pDate);
    // date_from_tm does not set the hour and minute, so they are added here.
    pDate->hour = static_cast<uint32_t>(tm.tm_hour);
    pDate->minute = static_cast<uint32_t>(tm.tm_min);
    return 0;
}
