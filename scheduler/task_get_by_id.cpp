#include "common/diag.h"
#include "scheduler/backend_internal.h"

VELM_SOURCE_NAME("sched_task_get");

extern "C" int VELMSchedTaskGetByID(long id, VELM_SCHED_TASK *pTask) {
    VLIBC_ARG_NONNULL(pTask, -1);
    if (VELMSchedBackendInit() < 0) {
        VELM_LOG(LOG_ERR, "Init backend failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    int pos = 0;
    // The ordinary backend comes first and claims no ids, so every id is
    // looked up in the task store before the others are asked.
    for (const VELM_SCHED_BACKEND &b : velm::scheduler::backends()) {
        const int here = pos++;
        if (b.get_by_id == nullptr || (b.owns_id != nullptr && !b.owns_id(id))) continue;
        const int found = b.get_by_id(id, pTask);
        if (found == 1) return 0;
        if (found < 0) {
            VELM_LOG(LOG_ERR, "Failed to get_by_id for backend [%d] id:[%ld] " VELM_ERR_FMT, here, id, VELM_ERR_ARGS);
            return -1;
        }
    }
    VELM_LOG(LOG_ERR, "No %s backend is found for task [%ld] ", "get_by_id", id);
    return VLIBC_FAIL(VELMERR_NOT_FOUND);
}
