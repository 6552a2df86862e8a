/*
 * Prepares a context for one event: it is cleared, given the old and the new task, and tied to a
 * plug-in session for VELMSchedTaskPluginRun and VELMSchedTaskPluginExit to use. Either task may
 * be null, but not both. The context keeps the pointers only, so the tasks must outlive it.
 */
#include <cstring>

#include "common/diag.h"
#include "velm/scheduler/task.h"

VELM_SOURCE_NAME("sched_task_plugin");

extern "C" int VELMSchedTaskPluginInit(VELM_SCHED_TASK_PLUGIN *pCtx, const char *szEvent, VELM_SCHED_TASK *pOldTask,
                                       VELM_SCHED_TASK *pNewTask) {
    if (pCtx == nullptr || szEvent == nullptr || (pOldTask == nullptr && pNewTask == nullptr)) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    memset(pCtx, 0, sizeof(*pCtx));
    pCtx->pOldTask = pOldTask;
    pCtx->pNewTask = pNewTask;
    pCtx->result = 0;
    if (VLIBPluginInit("task_scheduler", szEvent, &pCtx->pPlugin) < 0) {
        // Whatever the failed call left here, later calls on the context see a null handle.
        pCtx->pPlugin = nullptr;
        VELM_LOG(LOG_ERR, "Fail to do plugin init" VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    return 0;
}
