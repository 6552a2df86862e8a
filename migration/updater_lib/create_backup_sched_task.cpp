/*
 * Moves one backup section from its old schedule line to a scheduler task and records the task's
 * id in the section. The line is found by its command, the task is filled from it and from the
 * kBackupKind row, and the line is removed once the task is saved and its id known. Without a
 * line, a section that already names a task is left alone; otherwise it gets the id -1.
 */
#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "common/owners.h"
#include "common/diag.h"
#include "sched_step_helpers.h"
#include "velm/core/error.h"
#include "velm/core/file.h"
#include "velm/scheduler/schedule.h"
#include "velm/scheduler/task.h"

VELM_SOURCE_NAME("updater_lib");

using velm::migration::kBackupKind;

namespace {

// The task's week text from a weekday mask, Sunday first.
void week_text(uint32_t mask, char (&week)[8]) {
    // Bit 0 is Sunday: the mask 0x3E, Monday to Friday, gives "0111110".
    for (int i = 0; i < 7; ++i) week[i] = (mask >> i) & 1 ? '1' : '0';
    week[7] = '\0';
}

bool set_section_value(const char *file, const char *section, const char *key, const char *value) {
    if (VLIBCFileSetSectionValue(file, section, key, value, "\t%s=\"%s\"\n") == 0) return true;
    VELM_LOG(LOG_ERR, "VLIBCFileSetSectionValue() failed!! task=[%s], velmerr=[0x%04X]", section, VLIBCErrGet());
    return false;
}

// The section names a scheduler task already (a schedule_id above 0).
bool converted_before(const char *file, const char *section) {
    char value[32] = "";
    if (VLIBCFileGetSectionValue(file, section, "schedule_id", value, sizeof value) != 0) return false;
    char *end = nullptr;
    const long id = std::strtol(value, &end, 10);
    // The whole value has to be a positive number: "12" counts, while "", "12x" and the "-1"
    // written for a section without a task do not.
    return end != value && *end == '\0' && id > 0;
}

}  // namespace

extern "C" int CreateBackupSchedTask(const char *szCommand, const char *szConfFile, const char *szSection,
                                     int kind) {
    if (!szCommand || !szConfFile || !szSection || kind < 0 || kind >= velm::migration::kBackupKinds) return -1;
    VELMSCHEDULE schedule{};
    // Stays -1 when no schedule line is found and is then written to the section as it is.
    long id = -1;
    if (VELMScheduleGet(szCommand, &schedule) == 1) {
        velm::SchedTaskOwner task(VELMSchedTaskAlloc());
        if (!task) {
            VELM_LOG(LOG_ERR, "Failed to new task. " VELM_ERR_FMT, VELM_ERR_ARGS);
            return -1;
        }
        char week[8];
        week_text(schedule.uWeekdays, week);
        VELM_SCHED_TASK *t = task.get();
        // The task goes in with the id -1; its real id is read back after the save.
        VELMSchedTaskSetID(t, -1);
        VELMSchedTaskSetCmd(t, szCommand);
        VELMSchedTaskSetState(t, VELM_SCHED_STATE_ENABLED);
        VELMSchedTaskSetName(t, szSection);
        VELMSchedTaskSetAppName(t, "#backup:app_name#");
        VELMSchedTaskSetApp(t, kBackupKind[kind].app);
        VELMSchedTaskSetAction(t, kBackupKind[kind].action);
        VELMSchedTaskSetWeek(t, week);
        VELMSchedTaskSetTypeWeekly(t);
        VELMSchedTaskSetHour(t, static_cast<unsigned>(schedule.iHour));
        VELMSchedTaskSetMin(t, static_cast<unsigned>(schedule.iMinute));
        // Without a positive last hour or interval the setter is not called, and the task keeps
        // the value it was allocated with.
        if (schedule.iLastHour > 0) VELMSchedTaskSetLastWorkHour(t, static_cast<unsigned>(schedule.iLastHour));
        if (schedule.iInterval > 0) VELMSchedTaskSetRepeatHour(t, static_cast<unsigned>(schedule.iInterval));
        VELMSchedTaskSetCanRunAppSameTime(t, 1);
        VELMSchedTaskSetCanRunTaskSameTime(t, 1);
        VELMSchedTaskSetCanRunFromUI(t, 0);
        VELMSchedTaskSetOwner(t, 0);
        VELMSchedTaskSetCanEditName(t, 0);
        VELMSchedTaskSetCanEditOwner(t, 0);
        // Returning here leaves the old line in place, so a failed save does not cost the backup
        // its schedule.
        if (VELMSchedTaskSave(t) != 0) {
            VELM_LOG(LOG_ERR, "Save task failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
            return -1;
        }
        int new_id = -1;
        if (VELMSchedTaskGetID(&new_id, t) != 0) {
            VELM_LOG(LOG_ERR, "Get schedule id failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
            return -1;
        }
        id = new_id;
        // Only now that the task is stored may the old line go.
        VELMScheduleRemove(szCommand);
    } else if (converted_before(szConfFile, szSection)) {
        // An earlier run made the task and removed the line: "-1" now would
        // cut the backup from its task.
        VELM_LOG(LOG_INFO, "Backup task [%s] has its schedule task already", szSection);
        return 0;
    }
    char value[32];
    std::snprintf(value, sizeof value, "%ld", id);
    int ret = set_section_value(szConfFile, szSection, "schedule_id", value) ? 0 : -1;
    // Kinds 3 and 4 share one configuration file, so dest_type tells them apart: "0" for kind 3
    // and "1" for kind 4. It is written even if schedule_id could not be, and either failure makes
    // the result -1.
    if (kind >= 3 && !set_section_value(szConfFile, szSection, "dest_type", kind == 4 ? "1" : "0")) ret = -1;
    return ret;
}
