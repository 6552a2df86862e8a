/*
 * Builds tasks for the stored entries of both sections, power-on first, and adds them to the
 * caller's list. They gather in a local list that is handed over only after both sections succeed,
 * so a failure leaves the caller's list as it was. The result is the number of tasks added, or -1.
 */
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/diag.h"
#include "scheduler/backend_internal.h"
#include "scheduler/task_internal.h"

VELM_SOURCE_NAME("backend_velmautopower");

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
        // Zeroed memory keeps pNext null until the task is linked, so the error paths free this
        // task alone.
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
        // The filter sees a complete task. A rejected one is not counted, yet pos still advances,
        // so the numbers in names remain positions in the section.
        if (filter != nullptr && filter(task) == 0) {
            VELMSchedTaskFree(task);
            continue;
        }
        // Linking at the front reverses the order: entries 0, 1, 2 come out as 2, 1, 0.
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
    if (total > 0) {
        // The pointer is cleared after the handover so that the local owner does not free tasks
        // the caller now holds.
        velm::scheduler::append_list(ppTaskList, *local.addr());
        *local.addr() = nullptr;
    }
    return total;
}
