/*
 * Runs a power task at once: power-off starts the check command, anything else is reported as done
 * with an empty comment.
 */
#include <cstring>

#include "common/diag.h"
#include "scheduler/backend_internal.h"

VELM_SOURCE_NAME("backend_velmautopower");

extern "C" int velmautopower_run(VELM_SCHED_TASK *pTask, int *pStatusCode, char *szComment, int cbComment) {
    VLIBC_ARG_NONNULL(pTask, -1);
    VLIBC_ARG_NONNULL(pStatusCode, -1);
    VLIBC_ARG_NONNULL(szComment, -1);
    VLIBC_ARG_CHECK(0 < cbComment, -1);
    szComment[0] = '\0';
    // Only a power-off has something to do now; power-on is the hardware's.
    if (strcmp(pTask->szAppArgs, "poweroff") != 0) {
        *pStatusCode = VELM_SCHED_RUN_DONE;
        return 0;
    }
    // The command's outcome travels in the status code and comment; the return value stays 0.
    velm::scheduler::run_command(VELM_POWEROFF_CHECK_PATH, pStatusCode, szComment, cbComment);
    return 0;
}
