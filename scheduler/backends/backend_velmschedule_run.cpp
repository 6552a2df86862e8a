#include "common/diag.h"
#include "scheduler/backend_internal.h"

VELM_SOURCE_NAME("backend_velmschedule");

extern "C" int velmschedule_run(VELM_SCHED_TASK *pTask, int *pStatusCode, char *szComment, int cbComment) {
    VLIBC_ARG_NONNULL(pTask, -1);
    VLIBC_ARG_NONNULL(pStatusCode, -1);
    VLIBC_ARG_NONNULL(szComment, -1);
    VLIBC_ARG_CHECK(0 < cbComment, -1);
    // The command is the task's own command line, run as its owner asked.
    velm::scheduler::run_command(pTask->szCmd, pStatusCode, szComment, cbComment);
    return 0;
}
