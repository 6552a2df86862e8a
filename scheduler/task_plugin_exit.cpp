/*
 * Ends the plug-in session of a context and clears the handle, so the context does not keep a
 * stale one. The tasks are left alone.
 */
#include "common/diag.h"
#include "velm/scheduler/task.h"

VELM_SOURCE_NAME("sched_task_plugin");

extern "C" int VELMSchedTaskPluginExit(VELM_SCHED_TASK_PLUGIN *pCtx) {
    if (pCtx == nullptr) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    VLIBPluginExit(pCtx->pPlugin);
    pCtx->pPlugin = nullptr;
    return 0;
}
