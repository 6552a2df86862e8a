/*
 * Runs a task's command through the shell, reducing the outcome to a status and a short comment,
 * and logs backend failures under the caller's file and line.
 */
#include <algorithm>
#include <cstdio>

#include "common/diag.h"
#include "common/run.h"
#include "scheduler/backend_internal.h"

VELM_SOURCE_NAME("backend");

namespace velm::scheduler {

// The comment buffer needs at least one byte, as it is emptied first and stays empty unless a
// signal or a non-zero exit supplies a number. A command the shell cannot find exits with 127, so
// it counts as failed with "127", not as not started; a 3-byte buffer would keep "12".
void run_command(const char *command, int *status, char *comment, int comment_size) {
    comment[0] = '\0';
    const RunResult run =
        run_program({"/bin/sh", "-c", command}, RunOptions().with_out(Stream::inherit()).with_err(Stream::inherit()));
    int number;
    if (run.signal != 0) {
        *status = VELM_SCHED_RUN_SIGNALED;
        number = run.signal;
    } else if (run.status == 0) {
        *status = VELM_SCHED_RUN_DONE;
        return;
    } else if (run.status < 0 || run.exec_error != 0) {  // the shell itself did not start
        *status = VELM_SCHED_RUN_NOT_STARTED;
        return;
    } else {
        *status = VELM_SCHED_RUN_FAILED;
        number = run.status;
    }
    // At most three digits, and never past the caller's buffer.
    snprintf(comment, static_cast<size_t>(std::min(comment_size, 4)), "%d", number);
}

void no_backend(const char *source, int line, const char *op, long backend, long id) {
    syslog(LOG_ERR, "%s:%d No %s backend (%ld) is found for task [%ld] ", source, line, op, backend, id);
    VLIBCErrSet(VELMERR_NOT_FOUND, source, line);
}

// Unlike no_backend(), this sets no error of its own and logs the one already recorded.
void backend_failed(const char *source, int line, const char *op, long pos, long id) {
    syslog(LOG_ERR, "%s:%d Failed to %s for backend [%ld] id:[%ld] " VELM_ERR_FMT, source, line, op, pos, id,
           VELM_ERR_ARGS);
}

}  // namespace velm::scheduler
