/*
 * Converts a text file of disk test schedules into scheduler tasks, one for each line that parses
 * and passes the checks. UpdateSmartTaskToSched checks the path, opens the file and hands the
 * stream to convert, which loads the default task for each line, lets fill_task overwrite it and
 * saves it. A line that fill_task refuses is skipped, while a load, save or read failure ends the
 * conversion and fails the step. The matching crontab lines are removed last, once the whole file
 * has been converted, so a failed conversion leaves them in place.
 */
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/diag.h"
#include "step_helpers.h"
#include "velm/core/error.h"
#include "velm/migration.h"
#include "velm/scheduler/schedule.h"
#include "velm/scheduler/task.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("updater_lib");

namespace {

constexpr char kSmartTasks[] = "/usr/velm/etc/smarttasks.info";
// Bounds the crontab clean-up in case a line survives its removal.
constexpr int kMaxCrontabLines = 4096;

// The selection and type go into a command line and a JSON text: only
// characters that mean nothing to either are taken.
bool plain_word(const char *s) {
    // The loop stops before the terminator, which strchr would find in any set. An empty word
    // passes, but a %15s conversion that succeeds stores at least one character.
    for (; *s; ++s)
        if (!std::strchr("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.,:/+", *s)) return false;
    return true;
}

void task_name(const char *selection, char *name, size_t cbName) {
    DISK_PATH_INFO info{};
    char unit[128] = "";
    // A selection that cannot be parsed, or whose container matches no case below, is named by its
    // raw text on the last line. An internal disk with index 3 becomes "Test on disk 3".
    if (VELMDiskPathParse(selection, &info) == 0) {
        if (info.portBits == DISK_CONTAINER_EUNIT && VELMEBoxNameGetByDisk(selection, unit, sizeof unit) >= 0) {
            std::snprintf(name, cbName, "Test on %s disk %d", unit, info.index);
            return;
        }
        if (info.portBits == DISK_CONTAINER_ESATA) {
            std::snprintf(name, cbName, "Test on eSata");
            return;
        }
        if (info.portBits == DISK_CONTAINER_INTERNAL) {
            std::snprintf(name, cbName, "Test on disk %d", info.index);
            return;
        }
    }
    std::snprintf(name, cbName, "Test on %s", selection);
}

// Fills the loaded default task from one schedule line; false to skip it.
bool fill_task(VELM_SCHED_TASK *t, const char *line) {
    // Sixteen bytes hold the 15 characters that %15s allows plus the terminator, so the widths in
    // the format must change together with these sizes.
    char selection[16], type[16];
    unsigned mask;
    int hour, minute;
    // All five fields must convert, so a blank or cut line is skipped without a log. The mask is
    // read as hexadecimal: "7f" gives 127. A tab in the format matches any run of white space.
    if (std::sscanf(line, "%15s\t%15s\t%x\t%d:%d", selection, type, &mask, &hour, &minute) != 5) return false;
    if (!plain_word(selection) || !plain_word(type) || hour < 0 || hour > 23 || minute < 0 || minute > 59) {
        VELM_LOG(LOG_ERR, "Invalid SMART test schedule: %s", line);
        return false;
    }
    char text[8192];
    task_name(selection, text, sizeof text);
    VELMSchedTaskSetName(t, text);
    if (mask == VELM_SCHEDULE_EVERY_DAY)
        VELMSchedTaskSetTypeDaily(t);
    else
        VELMSchedTaskSetTypeWeekly(t);
    char week[8];
    // Character i of the string is bit i of the mask: 0x05 has bits 0 and 2 set and gives
    // "1010000".
    for (int i = 0; i < 7; ++i) week[i] = (mask >> i) & 1 ? '1' : '0';
    week[7] = '\0';
    VELMSchedTaskSetWeek(t, week);
    VELMSchedTaskSetHour(t, static_cast<unsigned>(hour));
    VELMSchedTaskSetMin(t, static_cast<unsigned>(minute));
    VELMSchedTaskSetRepeatHour(t, 0);
    VELMSchedTaskSetLastWorkHour(t, static_cast<unsigned>(hour));
    VELMSchedTaskSetState(t, VELM_SCHED_STATE_ENABLED);
    VELMSchedTaskSetOwner(t, 0);
    VELMSchedTaskSetSimpleEditForm(t, 0);
    VELMSchedTaskSetCanEditName(t, 1);
    VELMSchedTaskSetCanEditOwner(t, 0);
    VELMSchedTaskSetCanRunAppSameTime(t, 1);
    VELMSchedTaskSetCanRunFromUI(t, 1);
    VELMSchedTaskSetListable(t, 1);
    VELMSchedTaskSetApp(t, "VELM.KWX.TaskScheduler.SMART");
    VELMSchedTaskSetAppName(t, "#smart:smart_toolbar_smart_test#");
    std::snprintf(text, sizeof text, "{\"selected_disks\":\"%s\",\"test_range\":\"sel\",\"test_style\":\"%s\"}",
                  selection, type);
    VELMSchedTaskSetAppArgs(t, text);
    // Any type other than "quick" gets the extended description, while the JSON arguments and the
    // command line carry the word as it was read.
    VELMSchedTaskSetAction(t, std::strcmp(type, "quick") == 0 ? "\"#smart:smart_desc_quick_sel#\""
                                                              : "\"#smart:smart_desc_extend_sel#\"");
    std::snprintf(text, sizeof text, "%s --type=%s --disk=sel %s", "/usr/velm/bin/velm_smart_test", type, selection);
    VELMSchedTaskSetCmd(t, text);
    VELMSchedTaskSetID(t, -1);
    return true;
}

bool convert(FILE *fp) {
    VELM_SCHED_TASK *task = VELMSchedTaskAlloc();
    if (!task) {
        VELM_LOG(LOG_ERR, "Failed to new task. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return false;
    }
    bool ok = true;
    char line[4096];
    while (ok && std::fgets(line, sizeof line, fp)) {
        // The defaults are loaded again for each line because one task object serves them all;
        // otherwise a task would start from the previous line's values. A refused line
        // short-circuits before the save and leaves ok true.
        if (VELMSchedTaskLoad(-1, task) != 0) {
            VELM_LOG(LOG_ERR, "Load default task failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
            ok = false;
        } else if (fill_task(task, line) && VELMSchedTaskSave(task) != 0) {
            VELM_LOG(LOG_ERR, "Save task failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
            ok = false;
        }
    }
    // fgets returns null both at the end of the file and on a read error. Without this check a
    // half-read file would count as converted and the crontab lines would go.
    if (ok && std::ferror(fp)) {
        VELM_LOG(LOG_ERR, "Failed to read %s [%m]", kSmartTasks);
        ok = false;
    }
    if (ok) {
        VELMSCHEDULE schedule{};
        // Each pass asks again whether a line is left, and the loop ends when none is found, a
        // removal fails or the cap is reached.
        for (int i = 0; i < kMaxCrontabLines && VELMScheduleGet("/usr/velm/bin/smartctl", &schedule) == 1; ++i)
            if (VELMScheduleRemoveNoHup("/usr/velm/bin/smartctl") != 0) break;
    }
    VELMSchedTaskFree(task);
    return ok;
}

}  // namespace

// SMART test schedules become scheduler tasks.
extern "C" int UpdateSmartTaskToSched(void) {
    // A folder or a link another user controls at the schedules' name is
    // left, and so are the crontab's SMART lines: nothing was converted.
    if (velm::migration::conf_file_state(kSmartTasks) == velm::migration::ConfFile::Unusable) {
        VELM_LOG(LOG_ERR, "Failed to move smarttasks.info to task scheduler");
        return -1;
    }
    FILE *fp = std::fopen(kSmartTasks, "r");
    if (!fp) {
        unlink(kSmartTasks);
        return 0;
    }
    const bool ok = convert(fp);
    std::fclose(fp);
    unlink(kSmartTasks);
    if (!ok) {
        VELM_LOG(LOG_ERR, "Failed to move smarttasks.info to task scheduler");
        return -1;
    }
    return 0;
}
