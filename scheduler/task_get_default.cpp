/*
 * Fills a task with the defaults of the backend chosen by its backend field. The backends are
 * initialised first, then one that offers get_default is looked up and called. The caller must set
 * the backend field beforehand, because it is read before anything is filled in.
 */
#include "common/diag.h"
#include "scheduler/backend_internal.h"

VELM_SOURCE_NAME("sched_task_get");

extern "C" int VELMSchedTaskGetDefault(VELM_SCHED_TASK *pTask) {
    VLIBC_ARG_NONNULL(pTask, -1);
    if (VELMSchedBackendInit() < 0) {
        VELM_LOG(LOG_ERR, "Init backend failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    long pos = 0;
    const VELM_SCHED_BACKEND *b = velm::scheduler::backend_for(pTask->backend, &VELM_SCHED_BACKEND::get_default, &pos);
    if (b == nullptr) {
        velm::scheduler::no_backend(kVelmSourceName, __LINE__, "get_default", pTask->backend, pTask->id);
        return -1;
    }
    const int result = b->get_default(pTask);
    if (result < 0) velm::scheduler::backend_failed(kVelmSourceName, __LINE__, "get_default", pos, pTask->id);
    return result;
}
