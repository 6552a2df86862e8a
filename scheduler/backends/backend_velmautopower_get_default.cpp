/*
 * Fills a task with the power backend's defaults by putting text pairs into a hash and running
 * them through the shared field conversion. The id of -1 stands until a caller sets a real one.
 */
#include "common/diag.h"
#include "scheduler/task_internal.h"
#include "velm/scheduler/backend.h"

VELM_SOURCE_NAME("backend_velmautopower");

extern "C" int velmautopower_get_default(VELM_SCHED_TASK *pTask) {
    VLIBC_ARG_NONNULL(pTask, -1);
    velm::SzHashOwner hash(VLIBCSzHashAlloc(1024));
    if (!hash) {
        VELM_LOG(LOG_ERR, "Alloc hash failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    constexpr const char *kPairs[][2] = {
        {"id", "-1"},        {"name", "Power"},  {"run hour", "0"},  {"run min", "0"},
        {"start year", "0"}, {"start month", "0"}, {"start day", "0"}, {"app", ""},
        {"app name", "#schedule:power_on_off#"},  {"action", ""},     {"cmd", ""},
        {"state", "enabled"}, {"type", "daily"},
    };
    bool filled = true;
    // After the first failed insert the && skips the others, and no partial hash is converted.
    for (const auto &kv : kPairs) filled = filled && VLIBCSzHashSetValue(hash.addr(), kv[0], kv[1]) >= 0;
    if (!filled) return -1;
    return velm::scheduler::convert_fields_from_hash(pTask, hash.get(), kVelmSourceName);
}
