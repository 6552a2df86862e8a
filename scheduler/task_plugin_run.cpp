/*
 * Runs the plug-ins for one stage, after handing them the result and the fields of the old task
 * under ORG_ names and of the new task under NEW_ names. A null task adds no arguments. The
 * arguments are set afresh on every call, so a result stored in the context between the PRE and
 * POST runs, as VELMSchedTaskEdit does, reaches the second run.
 */
#include <cstdio>
#include <string>

#include "common/diag.h"
#include "scheduler/task_internal.h"

VELM_SOURCE_NAME("sched_task_plugin");

namespace {

// Every value reaches the scripts formatted into this many bytes.
constexpr size_t kValueSize = 32;

// Sets the task's arguments, each name after the prefix; false on the first
// failure.
bool set_task_args(VLIB_PLUGIN *plugin, const char *prefix, const VELM_SCHED_TASK &t) {
    // One buffer serves all arguments: num or text fills it, and set passes it on before the next
    // value overwrites it.
    char value[kValueSize];
    auto set = [&](const char *name) { return VLIBPluginSetArg(plugin, (std::string(prefix) + name).c_str(), value) == 0; };
    // v keeps the caller's type, so fmt has to match it; that is why the values printed with %ld
    // are cast to long.
    auto num = [&](const char *name, const char *fmt, auto v) {
        snprintf(value, sizeof(value), fmt, v);
        return set(name);
    };
    auto text = [&](const char *name, const char *v) {
        velm::scheduler::copy_text(value, sizeof(value), v);  // cut to 31 characters
        return set(name);
    };
    // With the prefix "NEW_" the run hour goes out as NEW_HOUR. The && chain skips the remaining
    // arguments once one fails.
    return num("TASK_ID", "%ld", static_cast<long>(t.id)) && num("BACKEND", "%ld", static_cast<long>(t.backend)) &&
           num("OWNER", "%u", t.owner) && text("NAME", t.szName) && num("STATE", "%d", t.state) &&
           num("TYPE", "%d", t.type) && text("APP", t.szApp) && num("YEAR", "%u", t.startYear) &&
           num("MONTH", "%u", t.startMonth) && num("DAY", "%u", t.startDay) && num("HOUR", "%u", t.runHour) &&
           num("MIN", "%u", t.runMin) && num("REPEAT_HOUR", "%u", t.repeatHour) &&
           num("LAST_WORK_HOUR", "%u", t.lastWorkHour) && text("WEEK", t.szWeek);
}

}  // namespace

extern "C" int VELMSchedTaskPluginRun(int iStage, VELM_SCHED_TASK_PLUGIN *pCtx) {
    if (pCtx == nullptr || !VLIBPluginIsReady(pCtx->pPlugin)) return -1;
    if (pCtx->pOldTask == nullptr && pCtx->pNewTask == nullptr) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    // Still the 0 from VELMSchedTaskPluginInit until the caller stores an outcome in the context.
    if (VLIBPluginSetArgInt(pCtx->pPlugin, "RESULT", pCtx->result) < 0) return -1;
    if (pCtx->pOldTask != nullptr && !set_task_args(pCtx->pPlugin, "ORG_", *pCtx->pOldTask)) return -1;
    if (pCtx->pNewTask != nullptr && !set_task_args(pCtx->pPlugin, "NEW_", *pCtx->pNewTask)) return -1;
    return VLIBPluginAction(iStage, pCtx->pPlugin);
}
