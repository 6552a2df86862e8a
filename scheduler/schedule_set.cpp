/*
 * Writes a schedule to the crontab, then signals crond; a failed signal is logged but still
 * returns 0, the line being written.
 */
#include "common/diag.h"
#include "scheduler/internal.h"

VELM_SOURCE_NAME("crontab_schedule_set");

extern "C" int VELMScheduleSet(PVELMSCHEDULE pSchedule, int bAppend) {
    if (!VELM_SCHEDULE_VALID(pSchedule)) return -1;
    if (VELMScheduleSetNoHup(pSchedule, bAppend) != 0) return -1;
    if (velm::scheduler::hup_crond() != 0) {
        VELM_LOG(LOG_ERR, "Failed to hup crond");
    }
    return 0;
}
