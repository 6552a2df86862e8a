/*
 * Allocates a task, presets its backend and fills in the defaults, returning null if either the
 * allocation or the defaults fail. The caller owns the result and releases it with
 * VELMSchedTaskFree.
 */
#include <cstdlib>

#include "common/diag.h"
#include "velm/scheduler/task.h"

VELM_SOURCE_NAME("sched_task_alloc");

extern "C" VELM_SCHED_TASK *VELMSchedTaskAlloc(void) {
    auto *task = static_cast<VELM_SCHED_TASK *>(calloc(1, sizeof(VELM_SCHED_TASK)));
    if (task == nullptr) {
        VELM_LOG(LOG_ERR, "Allocate VELM_SCHED_TASK failed. %m");
        VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
        return nullptr;
    }
    task->backend = VELM_SCHED_BACKEND_VELMSCHEDULE;
    if (VELMSchedTaskGetDefault(task) < 0) {
        VELM_LOG(LOG_ERR, "Init task to default failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
        // The half-prepared task is released here because the caller gets no pointer to it.
        VELMSchedTaskFree(task);
        return nullptr;
    }
    return task;
}
