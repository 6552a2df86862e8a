#include <cerrno>
#include <ctime>

#include "common/diag.h"
#include "platform/platform.h"
#include "velm/scheduler/task.h"

VELM_SOURCE_NAME("sched_date");

extern "C" int VELMSchedDateGet(VELM_SCHED_DATE *pDate) {
    VLIBC_ARG_NONNULL(pDate, -1);
    const time_t now = velm::platform::now();
    struct tm tm {};
    if (localtime_r(&now, &tm) == nullptr) {
        VLIBC_ERR_SET(VELMERR_EXEC);
        VELM_LOG(LOG_ERR, "localtime failed. %m");
        return -1;
    }
    pDate->year = static_cast<uint32_t>(tm.tm_year + 1900);
    pDate->month = static_cast<uint32_t>(tm.tm_mon + 1);
    pDate->day = static_cast<uint32_t>(tm.tm_mday);
    pDate->weekday = static_cast<uint32_t>(tm.tm_wday);
    pDate->hour = static_cast<uint32_t>(tm.tm_hour);
    pDate->minute = static_cast<uint32_t>(tm.tm_min);
    return 0;
}
