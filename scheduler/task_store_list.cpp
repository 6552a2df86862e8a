/*
 * Builds a chain of the stored tasks, each with its next run time worked out, and hands it to the
 * caller. Every section name is enumerated first, then each section goes through hash, task,
 * trigger date and filter in that order. A section that fails one of these steps is logged and
 * left out, while running out of memory ends the whole listing.
 */
#include <cstdlib>

#include "common/chain.h"
#include "common/diag.h"
#include "scheduler/task_internal.h"
#include "velm/core/file.h"
#include "velm/core/strlist.h"

VELM_SOURCE_NAME("backend_velmschedule");

using velm::SzHashOwner;
using velm::SchedTaskListOwner;

extern "C" int velmschedule_list(VELM_SCHED_TASK **ppTaskList, VELM_SCHED_TASK_FILTER fnFilter) {
    VLIBC_ARG_NONNULL(ppTaskList, -1);
    const char *file = velm::scheduler::tasks_file();
    if (file == nullptr) return 0;

    velm::SzListOwner sections(VLIBCSzListAlloc(1024));
    velm::SzHashOwner hash(VLIBCSzHashAlloc(1024));
    if (!sections || !hash) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    const int n_sections = VLIBCFileEnumSection(file, sections.addr());
    if (n_sections <= 0) return n_sections < 0 ? -1 : 0;

    velm::SchedTaskListOwner local;
    int count = 0;
    for (int i = 0; i < n_sections; ++i) {
        const char *section = VLIBCSzListGet(sections.get(), i);
        if (section == nullptr) continue;
        // One hash serves all sections: without the clearing, a key this section lacks could keep
        // the value of the section before.
        VLIBCSzHashClear(hash.get());
        const int got = VLIBCFileGetSection(file, section, hash.addr());
        if (got < 0) {
            VELM_LOG(LOG_ERR, "Get section [%s] from [%s] failed. " VELM_ERR_FMT, section, file, VELM_ERR_ARGS);
            continue;
        }
        auto *task = static_cast<VELM_SCHED_TASK *>(calloc(1, sizeof(VELM_SCHED_TASK)));
        if (task == nullptr) {
            VELM_LOG(LOG_ERR, "malloc VELM_SCHED_TASK failed. key:[%s]", section);
            // Tasks gathered so far belong to `local`, and the caller's list has not been touched
            // yet.
            return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
        }
        if (VELMSchedTaskConvertFromHash(task, hash.get()) < 0) {
            VELM_LOG(LOG_ERR, "Init task from hash failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
            VELMSchedTaskFree(task);
            continue;
        }
        if (VELMSchedTaskTriggerDateGet(task) < 0) {
            VELM_LOG(LOG_ERR, "Failed to obtain next trigger time. id:[%ld]. " VELM_ERR_FMT, static_cast<long>(task->id),
                     VELM_ERR_ARGS);
            VELMSchedTaskFree(task);
            continue;
        }
        // The filter sees the converted fields and the trigger time, but runs before `backend` is
        // set below.
        if (fnFilter != nullptr && fnFilter(task) == 0) {
            VELMSchedTaskFree(task);
            continue;
        }
        task->backend = VELM_SCHED_BACKEND_VELMSCHEDULE;
        // Tasks are put in front, so sections 1, 2, 3 come out as 3, 2, 1.
        task->pNext = local.get();
        *local.addr() = task;
        ++count;
    }
    if (count == 0) return 0;
    // `local` gives up the chain here; the count covers just the tasks added by this call.
    velm::append_to_chain(ppTaskList, local.release());
    return count;
}
