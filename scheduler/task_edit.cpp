#include <cstdlib>
#include <memory>

#include "common/owners.h"
#include "common/diag.h"
#include "scheduler/backend_internal.h"

VELM_SOURCE_NAME("sched_task_edit");

namespace {

int edit_in_backend(VELM_SCHED_TASK *task) {
    if (VELMSchedBackendInit() < 0) {
        VELM_LOG(LOG_ERR, "Init backend failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    long pos = 0;
    const VELM_SCHED_BACKEND *b = velm::scheduler::backend_for(task->backend, &VELM_SCHED_BACKEND::edit, &pos);
    if (b == nullptr) {
        velm::scheduler::no_backend(kVelmSourceName, __LINE__, "edit", task->backend, task->id);
        return -1;
    }
    const int result = b->edit(task);
    if (result < 0) velm::scheduler::backend_failed(kVelmSourceName, __LINE__, "edit", pos, task->id);
    return result;
}

}  // namespace

extern "C" int VELMSchedTaskEdit(VELM_SCHED_TASK *pTask) {
    VLIBC_ARG_NONNULL(pTask, -1);
    velm::SchedTaskOwner stored(
        static_cast<VELM_SCHED_TASK *>(calloc(1, sizeof(VELM_SCHED_TASK))));
    if (!stored) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    if (VELMSchedTaskGetByID(pTask->id, stored.get()) < 0) {
        VELM_LOG(LOG_ERR, "get task failed. id:[%ld] " VELM_ERR_FMT, static_cast<long>(pTask->id), VELM_ERR_ARGS);
        return -1;
    }
    // The plug-ins hear of the edit before and after it; the context is
    // cleared first so that a failed init still reaches the POST attempt.
    VELM_SCHED_TASK_PLUGIN ctx{};
    const bool announced = VELMSchedTaskPluginInit(&ctx, "task_edit", stored.get(), pTask) == 0;
    if (VELMSchedTaskPluginRun(VLIB_PLUGIN_ACTION_PRE, &ctx) < 0) VELM_LOG(LOG_ERR, "Fail to execute task plugin (PRE)");
    // Without the plug-ins' context the edit is not made.
    const int result = announced ? edit_in_backend(pTask) : -1;
    // The plug-ins report through the record too; keep the edit's own.
    const int code = VLIBCErrGet();
    const char *file = VLIBCErrGetFile();
    const int line = VLIBCErrGetLine();
    ctx.result = result;
    if (VELMSchedTaskPluginRun(VLIB_PLUGIN_ACTION_POST, &ctx) < 0) VELM_LOG(LOG_ERR, "Fail to execute task plugin (POST)");
    VELMSchedTaskPluginExit(&ctx);
    VLIBCErrSet(code, file, line);
    return result;
}
