/*
 * Rolls a year, month and day that overflow the calendar into a real date and fills in the
 * weekday, by a round trip through mktime in local time: 2023/2/30 becomes 2023/3/2. The hour and
 * minute keep their values.
 */
#include <climits>
#include <ctime>

#include "common/diag.h"
#include "scheduler/task_internal.h"
#include "velm/scheduler/task.h"

VELM_SOURCE_NAME("sched_date");

extern "C" int VELMSchedDateNormalize(VELM_SCHED_DATE *pDate) {
    VLIBC_ARG_CHECK_TEXT(pDate != nullptr, "NULL != pDate", -1);
    struct tm tm {};
    // Noon keeps a daylight-saving change from moving the date.
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    // The fields are unsigned, and a value above INT_MAX would not survive the casts to int below.
    bool in_range = pDate->year <= INT_MAX && pDate->month <= INT_MAX && pDate->day <= INT_MAX;
    if (in_range) {
        tm.tm_year = static_cast<int>(pDate->year) - 1900;
        tm.tm_mon = static_cast<int>(pDate->month) - 1;
        tm.tm_mday = static_cast<int>(pDate->day);
    }
    if (!in_range || mktime(&tm) == static_cast<time_t>(-1)) return velm::scheduler::date_time_failure();
    velm::scheduler::date_from_tm(tm, pDate);
    return 0;
}
