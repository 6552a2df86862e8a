/*
 * Writes a schedule to the crontab as one line, without signalling crond. Append mode adds a line
 * even when the command already has one; otherwise VELMUpdateCrontab replaces the line it finds or
 * adds one.
 */
#include "common/diag.h"
#include "scheduler/internal.h"
#include "velm/core/file.h"

VELM_SOURCE_NAME("crontab_schedule_set_no_hup");

extern "C" int VELMScheduleSetNoHup(PVELMSCHEDULE pSchedule, int bAppend) {
    if (!VELM_SCHEDULE_VALID(pSchedule)) return -1;
    // Not empty here, as the check above fails whenever schedule_line gives no text.
    const std::string line = velm::scheduler::schedule_line(*pSchedule);
    if (bAppend) {
        if (VLIBCFileAddLine(VELM_CRONTAB_PATH, nullptr, line.c_str(), VLIBC_LINE_AFTER) <= 0) {
            syslog(LOG_ERR, "%s (%d) Failed to add line in crontab (0x%x)", __func__, __LINE__, VLIBCErrGet());
            return -1;
        }
    } else if (VELMUpdateCrontab(pSchedule->szCommand, line.c_str(), 0) != 0) {
        syslog(LOG_ERR, "%s(%d): fail to set the schedule to /etc/crontab", __func__, __LINE__);
        return -1;
    }
    return 0;
}
