// The writes of the ordinary backend: the task store first, the crontab
// second (a failed sync leaves the store changed; the next sync mends it).
#include <cstdio>

#include "common/diag.h"
#include "velm/scheduler/backend.h"

VELM_SOURCE_NAME("backend_velmschedule");

namespace {

int sync_after_write() {
    if (velmschedule_sync() < 0) {
        VELM_LOG(LOG_ERR, "sync crontab failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    return 0;
}

int store(long id, const VELM_SCHED_TASK *task) {
    const int written = velmschedule_conf_set(id, task);
    if (written < 0) VELM_LOG(LOG_ERR, "set task failed. [%ld] " VELM_ERR_FMT, id, VELM_ERR_ARGS);
    return written;
}

}  // namespace

extern "C" int velmschedule_create(VELM_SCHED_TASK *pTask) {
    VLIBC_ARG_NONNULL(pTask, -1);
    long id = 0;
    if (velmschedule_next_id(&id) < 0) return -1;
    if (pTask->szName[0] == '\0') snprintf(pTask->szName, sizeof(pTask->szName), "Task %ld", id);
    pTask->id = static_cast<int32_t>(id);
    if (store(id, pTask) < 0) return -1;
    return sync_after_write();
}

extern "C" int velmschedule_edit(VELM_SCHED_TASK *pTask) {
    VLIBC_ARG_NONNULL(pTask, -1);
    if (store(pTask->id, pTask) < 0) return -1;
    return sync_after_write();
}

extern "C" int velmschedule_remove(long id) {
    const int removed = store(id, nullptr);
    if (removed <= 0) return removed;
    return sync_after_write() < 0 ? -1 : 1;
}
