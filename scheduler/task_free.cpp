#include <cstdlib>

#include "velm/scheduler/task.h"

// Records are plain zeroed heap blocks, whoever allocated them.
extern "C" void VELMSchedTaskFree(VELM_SCHED_TASK *pTask) { free(pTask); }

extern "C" void VELMSchedTaskListFree(VELM_SCHED_TASK **ppTaskList) {
    if (ppTaskList == nullptr) return;
    VELM_SCHED_TASK *task = *ppTaskList;
    while (task != nullptr) {
        VELM_SCHED_TASK *next = task->pNext;
        free(task);
        task = next;
    }
    *ppTaskList = nullptr;
}
