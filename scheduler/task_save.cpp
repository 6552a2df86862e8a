/*
 * Stores a task, creating it when its id is -1 and editing it otherwise, as the counterpart of
 * VELMSchedTaskLoad. Results of 0 and above from either path are returned as 0, so callers see
 * only 0 or -1.
 */
#include "common/diag.h"
#include "velm/scheduler/backend.h"

VELM_SOURCE_NAME("sched_task_save");

extern "C" int VELMSchedTaskSave(VELM_SCHED_TASK *pTask) {
    VLIBC_ARG_NONNULL(pTask, -1);
    if (VELMSchedBackendInit() < 0) {
        VELM_LOG(LOG_ERR, "Init backend failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    if (pTask->id == -1) {
        if (VELMSchedTaskCreate(pTask) < 0) {
            VELM_LOG(LOG_ERR, "Add task failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
            return -1;
        }
        return 0;
    }
    if (VELMSchedTaskEdit(pTask) < 0) {
        VELM_LOG(LOG_ERR, "Set task failed. [%ld] " VELM_ERR_FMT, static_cast<long>(pTask->id), VELM_ERR_ARGS);
        return -1;
    }
    return 0;
}
