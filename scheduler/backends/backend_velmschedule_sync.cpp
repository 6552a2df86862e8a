/*
 * Rebuilds the crontab's task lines from the stored tasks, in id order; a failed step is logged
 * and ends the call with -1 before the next one starts.
 */
#include "common/diag.h"
#include "scheduler/task_internal.h"
#include "velm/scheduler/backend.h"

VELM_SOURCE_NAME("backend_velmschedule");

extern "C" int velmschedule_sync(void) {
    velm::SchedTaskListOwner tasks;
    if (velmschedule_list(tasks.addr(), nullptr) < 0) {
        VELM_LOG(LOG_ERR, "get task list failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    // An empty list skips the sort but still goes on to the crontab, where it removes the lines of
    // tasks that are gone.
    if (tasks.get() != nullptr && VELMSchedTaskListSort(tasks.addr(), "id", 1) < 0) {
        VELM_LOG(LOG_ERR, "failed to sort task list. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    if (velmschedule_crontab_sync(tasks.get()) < 0) {
        VELM_LOG(LOG_ERR, "sync task list failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    return 0;
}
