/*
 * Removes a command's crontab schedule and asks for crond's hang-up.
 */
#include "common/diag.h"
#include "scheduler/internal.h"

VELM_SOURCE_NAME("crontab_schedule_remove");

extern "C" int VELMScheduleRemove(const char *szCommand) { return VELM_SCHEDULE_REMOVE(szCommand, 1); }
