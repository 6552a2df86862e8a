// The writes of the power backend: "/etc/power_sched.conf" first, the
// hardware and the crontab second.
#include <cstring>

#include "common/diag.h"
#include "scheduler/task_internal.h"
#include "velm/scheduler/backend.h"

VELM_SOURCE_NAME("backend_velmautopower");

extern "C" int velmautopower_create(VELM_SCHED_TASK *pTask) {
    VLIBC_ARG_NONNULL(pTask, -1);
    AUTO_POWER_ENTRY entry;
    if (velmautopower_task_to_psched(&entry, pTask) < 0) {
        VELM_LOG(LOG_ERR, "convert task from power schedule failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    int section;
    if (strcmp(pTask->szAppArgs, "poweron") == 0) {
        section = VELM_POWER_ON;
    } else if (strcmp(pTask->szAppArgs, "poweroff") == 0) {
        section = VELM_POWER_OFF;
    } else {
        VELM_LOG(LOG_ERR, "Invalid app args for power [%s]", pTask->szAppArgs);
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    const long id = velmautopower_id_encode(&entry, section);
    // A time outside the day would be cut to a byte and give an id that
    // names no entry.
    if (!velmautopower_id_decode(id, nullptr, nullptr)) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        VELM_LOG(LOG_ERR, "convert task from power schedule failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    pTask->id = static_cast<int32_t>(id);
    if (pTask->szName[0] == '\0') velm::scheduler::copy_text(pTask->szName, sizeof(pTask->szName), "Power task");
    // An entry with the same values has the same id and is replaced.
    if (velmautopower_conf_set(id, pTask) < 0) {
        VELM_LOG(LOG_ERR, "set task failed. [%ld] " VELM_ERR_FMT, id, VELM_ERR_ARGS);
        return -1;
    }
    if (velmautopower_sync() < 0) {
        VELM_LOG(LOG_ERR, "sync power hw failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    return 0;
}

extern "C" int velmautopower_edit(VELM_SCHED_TASK *pTask) {
    VLIBC_ARG_NONNULL(pTask, -1);
    // The entry of the old id takes the new values; the task keeps its id.
    if (velmautopower_conf_set(pTask->id, pTask) < 0) {
        VELM_LOG(LOG_ERR, "set task failed. [%ld] " VELM_ERR_FMT, static_cast<long>(pTask->id), VELM_ERR_ARGS);
        return -1;
    }
    if (velmautopower_sync() < 0) {
        VELM_LOG(LOG_ERR, "sync hw autopower failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    return 0;
}

extern "C" int velmautopower_remove(long id) {
    const int removed = velmautopower_conf_set(id, nullptr);
    if (removed < 0) {
        VELM_LOG(LOG_ERR, "set task failed. [%ld] " VELM_ERR_FMT, id, VELM_ERR_ARGS);
        return -1;
    }
    if (removed == 0) return 0;
    if (velmautopower_sync() < 0) {
        VELM_LOG(LOG_ERR, "sync power hw failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    return 1;
}
