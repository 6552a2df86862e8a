// The power schedule backend: the automatic power-on and power-off entries
// listed and edited as tasks of their own, every change sent to the hardware
// and to the power-off crontab lines.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/chain.h"
#include "common/diag.h"
#include "scheduler/backend_internal.h"
#include "scheduler/power_internal.h"
#include "scheduler/task_internal.h"
#include "velm/core/file.h"
#include "velm/scheduler/backend.h"
#include "velm/scheduler/schedule.h"

VELM_SOURCE_NAME("backend_velmautopower");

extern "C" int velmautopower_init(const char *szName, VELM_SCHED_BACKEND *pBackend) {
    VLIBC_ARG_NONNULL(szName, -1);
    VLIBC_ARG_CHECK_TEXT(pBackend != nullptr, "NULL != pBackend", -1);
    if (strcmp(szName, "velmautopower") != 0) {
        VELM_LOG(LOG_ERR, "backend name is mismatch for velmautopower!! [%s]", szName);
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    pBackend->szName = szName;
    pBackend->sync_all = velmautopower_sync;
    pBackend->create = velmautopower_create;
    pBackend->edit = velmautopower_edit;
    pBackend->delete_by_id = velmautopower_remove;
    pBackend->get_default = velmautopower_get_default;
    pBackend->owns_id = velmautopower_owns_id;
    pBackend->get_by_id = velmautopower_get_by_id;
    pBackend->run = velmautopower_run;
    pBackend->list = velmautopower_list;
    return 0;
}

// Power task ids: kind * 10,000,000 + weekday mask * 10,000 + hour * 100 +
// minute, the kind telling the section and the enabled byte (6 on/off,
// 7 on/on, 8 off/off, 9 off/on).

namespace {

constexpr long kKindUnit = 10000000, kMaskUnit = 10000, kHourUnit = 100;
constexpr int kKindFirst = 6, kKindLast = 9;

}  // namespace

extern "C" int velmautopower_id_decode(long id, AUTO_POWER_ENTRY *pEntry, int *pSection) {
    if (id < 0) return 0;
    const long kind = id / kKindUnit, mask = id / kMaskUnit % 1000, hour = id / kHourUnit % 100, minute = id % 100;
    if (kind < kKindFirst || kind > kKindLast) return 0;
    // Only ids an entry can have: each field fits its byte and its digits,
    // so one id never stands for two entries.
    if (mask > 0x7f || hour > 23 || minute > 59) return 0;
    if (pEntry != nullptr) {
        pEntry->enabled = (kind % 2 == 1) ? 1 : 0;
        pEntry->weekdays = static_cast<uint8_t>(mask);
        pEntry->hour = static_cast<uint8_t>(hour);
        pEntry->minute = static_cast<uint8_t>(minute);
    }
    if (pSection != nullptr) *pSection = kind >= 8 ? VELM_POWER_OFF : VELM_POWER_ON;
    return 1;
}

extern "C" long velmautopower_id_encode(const AUTO_POWER_ENTRY *pEntry, int section) {
    const long kind = (section == VELM_POWER_ON ? kKindFirst : kKindFirst + 2) + (pEntry->enabled == 1 ? 1 : 0);
    return kind * kKindUnit + pEntry->weekdays * kMaskUnit + pEntry->hour * kHourUnit + pEntry->minute;
}

extern "C" int velmautopower_owns_id(long id) { return velmautopower_id_decode(id, nullptr, nullptr); }

namespace velm::scheduler {

bool read_power_section(int section, std::vector<AUTO_POWER_ENTRY> &entries, bool with_damaged) {
    entries.assign(VELM_POWER_ENTRY_MAX, AUTO_POWER_ENTRY{});
    const int count = VELMAutoPowerConfGet(section, VELM_POWER_ENTRY_MAX, entries.data());
    if (count < 0) {
        entries.clear();
        return false;
    }
    entries.resize(static_cast<size_t>(count));
    // One damaged entry must not hold up the others: it is neither listed
    // nor programmed, and the next write of its section drops it.
    if (!with_damaged)
        std::erase_if(entries, [section](const AUTO_POWER_ENTRY &e) { return !power::entry_usable(e, section); });
    return true;
}

}  // namespace velm::scheduler

extern "C" int velmautopower_task_to_psched(AUTO_POWER_ENTRY *pSched, const VELM_SCHED_TASK *pTask) {
    VLIBC_ARG_NONNULL(pSched, -1);
    VLIBC_ARG_CHECK_TEXT(pTask != nullptr, "NULL != pTask", -1);
    pSched->enabled = pTask->state == VELM_SCHED_STATE_ENABLED ? 1 : 0;
    pSched->weekdays = 0;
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
    pTask->type = psched->weekdays == 0x7f ? VELM_SCHED_TYPE_DAILY : VELM_SCHED_TYPE_WEEKLY;
    for (int day = 0; day < 7; ++day) pTask->szWeek[day] = (psched->weekdays >> day) & 1 ? '1' : '0';
    pTask->szWeek[7] = '\0';
    pTask->runHour = pTask->lastWorkHour = psched->hour;
    pTask->runMin = psched->minute;
    pTask->repeatHour = 0;
    copy_text(pTask->szApp, sizeof(pTask->szApp), "VELM.KWX.TaskScheduler.AutoPower");
    copy_text(pTask->szAppName, sizeof(pTask->szAppName), "#schedule:power_on_off#");
    copy_text(pTask->szAppArgs, sizeof(pTask->szAppArgs), on ? "poweron" : "poweroff");
    copy_text(pTask->szAction, sizeof(pTask->szAction), on ? "#schedule:power_on#" : "#schedule:power_off#");
    pTask->canRunFromUI = on ? 0 : 1;
    pTask->canEditOwner = 0;
    pTask->canEditName = 0;
    pTask->canRunTaskSameTime = 1;
    pTask->listable = 1;
    pTask->canRunAppSameTime = 1;
    if (VELMSchedTaskTriggerDateGet(pTask) < 0) {
        VELM_LOG(LOG_ERR, "Failed to obtain next trigger time. id:[%ld]. " VELM_ERR_FMT, static_cast<long>(pTask->id),
                 VELM_ERR_ARGS);
        return -1;
    }
    return 0;
}

extern "C" int velmautopower_get_default(VELM_SCHED_TASK *pTask) {
    VLIBC_ARG_NONNULL(pTask, -1);
    velm::SzHashOwner hash(VLIBCSzHashAlloc(1024));
    if (!hash) {
        VELM_LOG(LOG_ERR, "Alloc hash failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    constexpr const char *kPairs[][2] = {
        {"id", "-1"},        {"name", "Power"},  {"run hour", "0"},  {"run min", "0"},
        {"start year", "0"}, {"start month", "0"}, {"start day", "0"}, {"app", ""},
        {"app name", "#schedule:power_on_off#"},  {"action", ""},     {"cmd", ""},
        {"state", "enabled"}, {"type", "daily"},
    };
    bool filled = true;
    for (const auto &kv : kPairs) filled = filled && VLIBCSzHashSetValue(hash.addr(), kv[0], kv[1]) >= 0;
    if (!filled) return -1;
    return velm::scheduler::convert_fields_from_hash(pTask, hash.get(), kVelmSourceName);
}

extern "C" int velmautopower_get_by_id(long id, VELM_SCHED_TASK *pTask) {
    VLIBC_ARG_NONNULL(pTask, -1);
    pTask->backend = VELM_SCHED_BACKEND_VELMAUTOPOWER;
    AUTO_POWER_ENTRY entry;
    int section = 0;
    if (!velmautopower_id_decode(id, &entry, &section)) return 0;
    std::vector<AUTO_POWER_ENTRY> entries;
    if (!velm::scheduler::read_power_section(section, entries)) {
        VELM_LOG(LOG_ERR, "Get auto poweron conf failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    size_t pos = 0;
    while (pos < entries.size() && velmautopower_id_encode(&entries[pos], section) != id) ++pos;
    if (pos == entries.size()) return 0;

    if (velmautopower_get_default(pTask) < 0) {
        VELM_LOG(LOG_ERR, "Get default failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    snprintf(pTask->szName, sizeof(pTask->szName), "Power%s %d", section == VELM_POWER_ON ? "on" : "off",
             static_cast<int>(pos));
    pTask->id = static_cast<int32_t>(id);
    // get_from_psched computes the next trigger time as its last step.
    if (velmautopower_get_from_psched(pTask, &entry, section) < 0) {
        VELM_LOG(LOG_ERR, "Get task from Power schedule failed. id:[%ld]", id);
        return -1;
    }
    return 1;
}

namespace {

// Adds the section's tasks at the front of the local list: count or -1.
int list_section(int section, VELM_SCHED_TASK **local, VELM_SCHED_TASK_FILTER filter) {
    std::vector<AUTO_POWER_ENTRY> entries;
    if (!velm::scheduler::read_power_section(section, entries)) {
        VELM_LOG(LOG_ERR, "Get auto poweron conf failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    int count = 0;
    for (size_t pos = 0; pos < entries.size(); ++pos) {
        auto *task = static_cast<VELM_SCHED_TASK *>(calloc(1, sizeof(VELM_SCHED_TASK)));
        if (task == nullptr) {
            VELM_LOG(LOG_ERR, "malloc VELM_SCHED_TASK failed.");
            return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
        }
        if (velmautopower_get_default(task) < 0) {
            VELM_LOG(LOG_ERR, "Get default failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
            VELMSchedTaskFree(task);
            return -1;
        }
        snprintf(task->szName, sizeof(task->szName), "Power%s task %d", section == VELM_POWER_ON ? "On" : "Off",
                 static_cast<int>(pos));
        task->id = static_cast<int32_t>(velmautopower_id_encode(&entries[pos], section));
        if (velmautopower_get_from_psched(task, &entries[pos], section) < 0) {
            VELM_LOG(LOG_ERR, "Get task from Power schedule failed. ");
            VELMSchedTaskFree(task);
            return -1;
        }
        if (filter != nullptr && filter(task) == 0) {
            VELMSchedTaskFree(task);
            continue;
        }
        task->pNext = *local;
        *local = task;
        ++count;
    }
    return count;
}

}  // namespace

extern "C" int velmautopower_list(VELM_SCHED_TASK **ppTaskList, VELM_SCHED_TASK_FILTER fnFilter) {
    VLIBC_ARG_NONNULL(ppTaskList, -1);
    velm::SchedTaskListOwner local;
    int total = 0;
    for (int section : {VELM_POWER_ON, VELM_POWER_OFF}) {
        const int count = list_section(section, local.addr(), fnFilter);
        if (count < 0) return -1;
        total += count;
    }
    if (total > 0) velm::append_to_chain(ppTaskList, local.release());
    return total;
}

// The writes of the power backend: "/etc/power_sched.conf" first, the
// hardware and the crontab second. Each runs under the scheduler lock, and
// a change that cannot take effect puts the file back as it was.

namespace {

// Writes the change (a task, or none to remove the id's entry) and makes it
// take effect; a sync that fails puts everything back. 1 done, 0 nothing to
// do, -1 (logged with the caller's messages).
int change_schedule(long id, const VELM_SCHED_TASK *task, const char *sync_failed) {
    velm::scheduler::SchedulerLock lock;
    if (!lock.held()) return -1;
    velm::scheduler::SavedFile saved(VELM_POWER_SCHED_PATH);
    if (!saved.read()) return -1;
    const int written = velmautopower_conf_set(id, task);
    if (written < 0) {
        VELM_LOG(LOG_ERR, "set task failed. [%ld] " VELM_ERR_FMT, id, VELM_ERR_ARGS);
        return -1;
    }
    if (written == 0) return 0;
    if (velmautopower_sync() < 0) {
        VELM_LOG(LOG_ERR, "%s " VELM_ERR_FMT, sync_failed, VELM_ERR_ARGS);
        const int code = VLIBCErrGet();
        // The file as it was, and the hardware and the crontab following it again.
        if (!saved.put_back() || velmautopower_sync() < 0)
            VELM_LOG(LOG_ERR, "Failed to put back [%s] " VELM_ERR_FMT, VELM_POWER_SCHED_PATH, VELM_ERR_ARGS);
        VLIBC_ERR_SET(code);
        return -1;
    }
    return 1;
}

// The section of a power id, damaged entries' ids included (their hour or
// minute may lie outside the day); false for ids of no power entry.
bool id_section(long id, int *section) {
    const long kind = id < 0 ? 0 : id / kKindUnit;
    if (kind < kKindFirst || kind > kKindLast) return false;
    *section = kind >= kKindFirst + 2 ? VELM_POWER_OFF : VELM_POWER_ON;
    return true;
}

}  // namespace

extern "C" int velmautopower_create(VELM_SCHED_TASK *pTask) {
    VLIBC_ARG_NONNULL(pTask, -1);
    AUTO_POWER_ENTRY entry;
    if (velmautopower_task_to_psched(&entry, pTask) < 0) {
        VELM_LOG(LOG_ERR, "convert task from power schedule failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    int section;
    if (strcmp(pTask->szAppArgs, "poweron") == 0) {
        section = VELM_POWER_ON;
    } else if (strcmp(pTask->szAppArgs, "poweroff") == 0) {
        section = VELM_POWER_OFF;
    } else {
        VELM_LOG(LOG_ERR, "Invalid app args for power [%s]", pTask->szAppArgs);
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    const long id = velmautopower_id_encode(&entry, section);
    // A time outside the day would be cut to a byte and give an id that
    // names no entry.
    if (!velmautopower_id_decode(id, nullptr, nullptr)) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        VELM_LOG(LOG_ERR, "convert task from power schedule failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    pTask->id = static_cast<int32_t>(id);
    if (pTask->szName[0] == '\0') velm::scheduler::copy_text(pTask->szName, sizeof(pTask->szName), "Power task");
    // An entry with the same values has the same id and is replaced.
    return change_schedule(id, pTask, "sync power hw failed.") < 0 ? -1 : 0;
}

extern "C" int velmautopower_edit(VELM_SCHED_TASK *pTask) {
    VLIBC_ARG_NONNULL(pTask, -1);
    // The entry of the old id takes the new values; the task keeps its id.
    return change_schedule(pTask->id, pTask, "sync hw autopower failed.") < 0 ? -1 : 0;
}

extern "C" int velmautopower_remove(long id) { return change_schedule(id, nullptr, "sync power hw failed."); }

extern "C" int velmautopower_conf_set(long id, const VELM_SCHED_TASK *pTask) {
    int section = 0;
    if (!id_section(id, &section)) return 0;
    std::vector<AUTO_POWER_ENTRY> entries;
    if (!velm::scheduler::read_power_section(section, entries, true)) {
        VELM_LOG(LOG_ERR, "Get auto poweron conf failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    auto found = entries.begin();
    while (found != entries.end() && velmautopower_id_encode(&*found, section) != id) ++found;

    if (pTask != nullptr) {
        AUTO_POWER_ENTRY entry;
        if (velmautopower_task_to_psched(&entry, pTask) < 0) {
            VELM_LOG(LOG_ERR, "Convert to autopower schedule failed. ");
            return -1;
        }
        // Only entries whose id can name them again: a time outside the day
        // would be cut to a byte and could never be read or removed.
        if (!velmautopower_id_decode(velmautopower_id_encode(&entry, section), nullptr, nullptr)) {
            VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
            VELM_LOG(LOG_ERR, "Convert to autopower schedule failed. ");
            return -1;
        }
        if (found != entries.end()) {
            *found = entry;
        } else {
            entries.push_back(entry);
        }
    } else {
        if (found == entries.end()) return 0;
        entries.erase(found);
    }
    // The section is written whole again: its damaged entries go (each one
    // logged), so one of them never blocks the schedule for good.
    std::erase_if(entries, [section](const AUTO_POWER_ENTRY &e) { return !velm::scheduler::power::entry_usable(e, section); });
    const int count = static_cast<int>(entries.size());
    if (entries.size() > VELM_POWER_ENTRY_MAX) {
        // The file and the hardware hold no more.
        VLIBC_ERR_SET(VELMERR_NO_SPACE);
        VELM_LOG(LOG_ERR, "VELMAutoPowerConfSet failed. num:[%d] " VELM_ERR_FMT, count, VELM_ERR_ARGS);
        return -1;
    }
    if (VELMAutoPowerConfSet(section, count, entries.data()) < 0) {
        VELM_LOG(LOG_ERR, "VELMAutoPowerConfSet failed. num:[%d] " VELM_ERR_FMT, count, VELM_ERR_ARGS);
        return -1;
    }
    return 1;
}

namespace {

constexpr int kMaxRemovals = 100;

// Drops the old power-off lines, then appends one line per enabled entry.
bool write_poweroff_lines(const std::vector<AUTO_POWER_ENTRY> &entries) {
    bool ok = true;
    for (int i = 0; i < kMaxRemovals; ++i) {
        const int removed = VLIBCFileSetLine(VELM_CRONTAB_PATH, VELM_POWEROFF_CHECK_PATH, nullptr, 0);
        if (removed == 0) break;
        if (removed < 0) {
            VELM_LOG(LOG_ERR, "Failed to remove line in crontab (0x%x)", VLIBCErrGet());
            ok = false;
            break;
        }
    }
    if (VELMUpdateCrontab(VELM_POWEROFF_CHECK_PATH, nullptr, 1) != 0) {
        VELM_LOG(LOG_ERR, "Failed to kill crontab task (0x%x)", VLIBCErrGet());
        ok = false;
    }
    for (const AUTO_POWER_ENTRY &e : entries) {
        if (e.enabled == 0) continue;
        VELMSCHEDULE schedule{};
        strcpy(schedule.szCommand, VELM_POWEROFF_CHECK_PATH);
        schedule.uWeekdays = e.weekdays;
        schedule.iHour = schedule.iLastHour = e.hour;
        schedule.iInterval = 0;
        schedule.iMinute = e.minute;
        if (VELMScheduleSet(&schedule, 1) == -1) {
            VELM_LOG(LOG_ERR, "VELMScheduleSet Error %d", VLIBCErrGet());
            ok = false;
        }
    }
    return ok;
}

}  // namespace

extern "C" int velmautopower_sync(void) {
    if (VELMExternalAutoPowerOnSet() < 0) {
        VELM_LOG(LOG_ERR, "set auto poweron failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    std::vector<AUTO_POWER_ENTRY> entries;
    if (!velm::scheduler::read_power_section(VELM_POWER_OFF, entries)) {
        VELM_LOG(LOG_ERR, "get auto power off failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    if (!write_poweroff_lines(entries)) {
        VELM_LOG(LOG_ERR, "Set Power Off Schedule ERROR! " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    return 0;
}

extern "C" int velmautopower_run(VELM_SCHED_TASK *pTask, int *pStatusCode, char *szComment, int cbComment) {
    VLIBC_ARG_NONNULL(pTask, -1);
    VLIBC_ARG_NONNULL(pStatusCode, -1);
    VLIBC_ARG_NONNULL(szComment, -1);
    VLIBC_ARG_CHECK(0 < cbComment, -1);
    szComment[0] = '\0';
    // Only a power-off has something to do now; power-on is the hardware's.
    if (strcmp(pTask->szAppArgs, "poweroff") != 0) {
        *pStatusCode = VELM_SCHED_RUN_DONE;
        return 0;
    }
    velm::scheduler::run_command(VELM_POWEROFF_CHECK_PATH, pStatusCode, szComment, cbComment);
    return 0;
}
