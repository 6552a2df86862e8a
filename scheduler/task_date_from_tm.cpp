// The calendar fields of a task date, taken from the C library's broken-down
// time, and the failure both date operations report.
#include "common/diag.h"
#include "scheduler/task_internal.h"

VELM_SOURCE_NAME("sched_date");

namespace velm::scheduler {

void date_from_tm(const struct tm &tm, VELM_SCHED_DATE *date) {
    date->year = static_cast<uint32_t>(tm.tm_year + 1900);
    date->month = static_cast<uint32_t>(tm.tm_mon + 1);
    date->day = static_cast<uint32_t>(tm.tm_mday);
    date->weekday = static_cast<uint32_t>(tm.tm_wday);
}

int date_time_failure() {
    VLIBC_ERR_SET(VELMERR_EXEC);
    VELM_LOG(LOG_ERR, "localtime failed. %m");
    return -1;
}

}  // namespace velm::scheduler
