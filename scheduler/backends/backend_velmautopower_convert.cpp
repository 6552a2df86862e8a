/*
 * Translates between the scheduler's task and the compact power entry. Towards the entry only the
 * state, weekdays, hour and minute survive; whether it is power-on or power-off is not in the
 * entry, so callers carry the section beside it. The way back fills the remaining fields with
 * fixed values chosen by that section.
 */
#include <cstdio>

#include "common/diag.h"
#include "scheduler/task_internal.h"
#include "velm/scheduler/backend.h"

VELM_SOURCE_NAME("backend_velmautopower");

extern "C" int velmautopower_task_to_psched(AUTO_POWER_ENTRY *pSched, const VELM_SCHED_TASK *pTask) {
    VLIBC_ARG_NONNULL(pSched, -1);
    VLIBC_ARG_CHECK_TEXT(pTask != nullptr, "NULL != pTask", -1);
    pSched->enabled = pTask->state == VELM_SCHED_STATE_ENABLED ? 1 : 0;
    pSched->weekdays = 0;
    // Character n becomes bit n: "0100000" gives 0x02. A string that ends early leaves its missing
    // days off.
    for (int day = 0; day < 7 && pTask->szWeek[day] != '\0'; ++day)
        if (pTask->szWeek[day] != '0') pSched->weekdays |= static_cast<uint8_t>(1u << day);
    pSched->hour = static_cast<uint8_t>(pTask->runHour);
    pSched->minute = static_cast<uint8_t>(pTask->runMin);
    return 0;
}

extern "C" int velmautopower_get_from_psched(VELM_SCHED_TASK *pTask, const AUTO_POWER_ENTRY *psched, int section) {
    VLIBC_ARG_NONNULL(pTask, -1);
    VLIBC_ARG_CHECK_TEXT(psched != nullptr, "NULL != psched", -1);
    using velm::scheduler::copy_text;
    const bool on = section == VELM_POWER_ON;
    pTask->backend = VELM_SCHED_BACKEND_VELMAUTOPOWER;
    pTask->state = psched->enabled == 1 ? VELM_SCHED_STATE_ENABLED : VELM_SCHED_STATE_DISABLED;
    // All seven bits set count as daily; every other mask, 0 included, is weekly.
    pTask->type = psched->weekdays == 0x7f ? VELM_SCHED_TYPE_DAILY : VELM_SCHED_TYPE_WEEKLY;
    for (int day = 0; day < 7; ++day) pTask->szWeek[day] = (psched->weekdays >> day) & 1 ? '1' : '0';
    pTask->szWeek[7] = '\0';
    pTask->runHour = pTask->lastWorkHour = psched->hour;
    pTask->runMin = psched->minute;
    pTask->repeatHour = 0;
    copy_text(pTask->szApp, sizeof(pTask->szApp), "VELM.KWX.TaskScheduler.AutoPower");
    copy_text(pTask->szAppName, sizeof(pTask->szAppName), "#schedule:power_on_off#");
    // velmautopower_run and velmautopower_create compare this text to tell the two kinds apart, so
    // its spelling must match theirs.
    copy_text(pTask->szAppArgs, sizeof(pTask->szAppArgs), on ? "poweron" : "poweroff");
    copy_text(pTask->szAction, sizeof(pTask->szAction), on ? "#schedule:power_on#" : "#schedule:power_off#");
    pTask->canRunFromUI = on ? 0 : 1;
    pTask->canEditOwner = 0;
    pTask->canEditName = 0;
    pTask->canRunTaskSameTime = 1;
    pTask->listable = 1;
    pTask->canRunAppSameTime = 1;
    // Comes last because the trigger time depends on the schedule fields set above.
    if (VELMSchedTaskTriggerDateGet(pTask) < 0) {
        VELM_LOG(LOG_ERR, "Failed to obtain next trigger time. id:[%ld]. " VELM_ERR_FMT, static_cast<long>(pTask->id),
                 VELM_ERR_ARGS);
        return -1;
    }
    return 0;
}
