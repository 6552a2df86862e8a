/*
 * Removes a command's crontab schedule, leaving crond without a signal.
 */
#include "common/diag.h"
#include "scheduler/internal.h"

VELM_SOURCE_NAME("crontab_schedule_remove_no_hup");

extern "C" int VELMScheduleRemoveNoHup(const char *szCommand) { return VELM_SCHEDULE_REMOVE(szCommand, 0); }
