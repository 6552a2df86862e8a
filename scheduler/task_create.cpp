/*
 * Creates a task through the backend that its backend field selects among those offering create,
 * and returns that backend's result. If none is found, the "task_create" plug-ins still get a POST
 * run with a result of -1, and the error recorded before that run is put back for the caller.
 */
#include "common/diag.h"
#include "scheduler/backend_internal.h"

VELM_SOURCE_NAME("sched_task_create");

namespace {

// Tells the "task_create" plug-ins that no backend took the task.
void announce_failure(VELM_SCHED_TASK *task) {
    VELM_SCHED_TASK_PLUGIN ctx;
    // A context that could not be set up is neither run nor exited.
    if (VELMSchedTaskPluginInit(&ctx, "task_create", nullptr, task) < 0) return;
    // Set before the run so that the plug-ins see the failure.
    ctx.result = -1;
    if (VELMSchedTaskPluginRun(VLIB_PLUGIN_ACTION_POST, &ctx) < 0)
        VELM_LOG(LOG_ERR, "Fail to execute task plugin (POST)");
    VELMSchedTaskPluginExit(&ctx);
}

}  // namespace

extern "C" int VELMSchedTaskCreate(VELM_SCHED_TASK *pTask) {
    VLIBC_ARG_NONNULL(pTask, -1);
    if (VELMSchedBackendInit() < 0) {
        VELM_LOG(LOG_ERR, "Init backend failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    // Handed to backend_for and used afterwards just to report a failed create.
    long pos = 0;
    const VELM_SCHED_BACKEND *b = velm::scheduler::backend_for(pTask->backend, &VELM_SCHED_BACKEND::create, &pos);
    if (b == nullptr) {
        velm::scheduler::no_backend(kVelmSourceName, __LINE__, "create", pTask->backend, pTask->id);
        // The plug-ins must not overwrite the reason of the failure.
        const int code = VLIBCErrGet();
        const char *file = VLIBCErrGetFile();
        const int line = VLIBCErrGetLine();
        announce_failure(pTask);
        VLIBCErrSet(code, file, line);
        return -1;
    }
    const int result = b->create(pTask);
    if (result < 0) velm::scheduler::backend_failed(kVelmSourceName, __LINE__, "create", pos, pTask->id);
    return result;
}
