/*
 * Fills a task for an id: -1 gives the defaults for a new task, 0 and above is looked up in the
 * backends. For -1 the task is input as well, since VELMSchedTaskGetDefault reads its backend
 * field.
 */
#include "common/diag.h"
#include "velm/scheduler/backend.h"

VELM_SOURCE_NAME("sched_task_load");

extern "C" int VELMSchedTaskLoad(long id, VELM_SCHED_TASK *pTask) {
    VLIBC_ARG_NONNULL(pTask, -1);
    VLIBC_ARG_CHECK(-1 <= id, -1);
    if (VELMSchedBackendInit() < 0) {
        VELM_LOG(LOG_ERR, "Init backend failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    if (id == -1) {
        if (VELMSchedTaskGetDefault(pTask) < 0) {
            VELM_LOG(LOG_ERR, "get default task failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
            return -1;
        }
        return 0;
    }
    if (VELMSchedTaskGetByID(id, pTask) < 0) {
        VELM_LOG(LOG_ERR, "get task failed. [%ld] " VELM_ERR_FMT, id, VELM_ERR_ARGS);
        return -1;
    }
    return 0;
}
