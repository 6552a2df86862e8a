/*
 * Reads one stored task by its id into the caller's structure. The id is turned into a section
 * name, the section is read from the file that `tasks_file()` picks, and the hash becomes the
 * task, which then gets its next run time. Returns 1 when found, 0 when nothing is stored, -1 on
 * failure.
 */
#include <cstdio>

#include "common/diag.h"
#include "scheduler/task_internal.h"
#include "velm/core/file.h"

VELM_SOURCE_NAME("backend_velmschedule");

extern "C" int velmschedule_get_by_id(long id, VELM_SCHED_TASK *pTask) {
    VLIBC_ARG_NONNULL(pTask, -1);
    velm::SzHashOwner hash(VLIBCSzHashAlloc(1024));
    if (!hash) return -1;
    // Set ahead of the lookup, so that a return of 0 still hands back a task marked as not
    // existing.
    pTask->state = VELM_SCHED_STATE_NOT_EXISTED;
    pTask->backend = VELM_SCHED_BACKEND_VELMSCHEDULE;
    const char *file = velm::scheduler::tasks_file();
    if (file == nullptr) return 0;

    char section[32];
    snprintf(section, sizeof(section), "%ld", id);
    const int got = VLIBCFileGetSection(file, section, hash.addr());
    if (got < 0) {
        VELM_LOG(LOG_ERR, "Get section [%s] from [%s] failed. " VELM_ERR_FMT, section, file, VELM_ERR_ARGS);
        return -1;
    }
    if (got == 0) return 0;
    if (VELMSchedTaskConvertFromHash(pTask, hash.get()) < 0) {
        VELM_LOG(LOG_ERR, "Init task from hash failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    if (VELMSchedTaskTriggerDateGet(pTask) < 0) {
        VELM_LOG(LOG_ERR, "Failed to obtain next trigger time. id:[%ld]. " VELM_ERR_FMT, id, VELM_ERR_ARGS);
        return -1;
    }
    return 1;
}
