/*
 * Gives the scheduler tasks named in a backup configuration file a freshly built command.
 * UpdateBackupSchedSetting walks the file's sections, reads each one's schedule_id and passes the
 * id to update_task, which loads the task, changes it and saves it. Sections without a usable id
 * are skipped, while a task that cannot be allocated or loaded ends the walk with -1.
 */
#include <syslog.h>

#include <cstdlib>

#include "common/diag.h"
#include "sched_step_helpers.h"
#include "velm/core/error.h"
#include "velm/core/file.h"
#include "velm/core/strlist.h"
#include "velm/scheduler/task.h"

VELM_SOURCE_NAME("updater_lib");

namespace {

// Longest command the step stores.
constexpr size_t kCommandMax = 1023;

// Saves one task with its new command: 0, or -1 when the walk must stop.
int update_task(long id, const char *program, const char *format, const char *section) {
    VELM_SCHED_TASK *task = VELMSchedTaskAlloc();
    if (!task) {
        VELM_LOG(LOG_ERR, "Failed to malloc task");
        return -1;
    }
    int ret = 0;
    // Only the program and the format are known here, so the other fields of this temporary kind
    // stay null.
    const std::string command =
        velm::migration::backup_command(velm::migration::BackupKind{nullptr, program, format, nullptr, nullptr},
                                        section);
    if (VELMSchedTaskLoad(id, task) != 0) {
        VELM_LOG(LOG_ERR, "Failed to load schedule.");
        ret = -1;
    } else if (command.size() > kCommandMax) {
        // A cut command would run the program on another backup task.
        VELM_LOG(LOG_ERR, "Command too long, task=[%s]", section);
    } else {
        VELMSchedTaskSetCmd(task, command.c_str());
        VELMSchedTaskSetCanRunAppSameTime(task, 1);
        VELMSchedTaskSetCanRunTaskSameTime(task, 1);
        // A failed save is only logged, so the remaining sections still get their new commands.
        if (VELMSchedTaskSave(task) != 0) VELM_LOG(LOG_ERR, "Save task failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
    }
    VELMSchedTaskFree(task);
    return ret;
}

}  // namespace

extern "C" int UpdateBackupSchedSetting(const char *szConfFile, const char *szProgram, const char *szFormat) {
    if (!szConfFile || !szProgram || !szFormat) return -1;
    VLIBCSzList *list = VLIBCSzListAlloc(1024);
    if (!list) {
        VELM_LOG(LOG_ERR, "Out of memory.");
        return -1;
    }
    int ret = 0;
    VLIBCFileEnumSection(szConfFile, &list);
    for (int i = 0; i < list->nItem; ++i) {
        const char *section = VLIBCSzListGet(list, i);
        char value[64] = "";
        if (VLIBCFileGetSectionValue(szConfFile, section, "schedule_id", value, sizeof value) != 0) continue;
        char *end = nullptr;
        const long id = std::strtol(value, &end, 10);
        // "abc" leaves end at value and is skipped, as are "0" and negative numbers; "12" gives
        // task 12.
        if (end == value || id <= 0) continue;
        if (update_task(id, szProgram, szFormat, section) < 0) {
            ret = -1;
            break;
        }
    }
    VLIBCSzListFree(list);
    return ret;
}
