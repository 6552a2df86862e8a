#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "child_wait.h"
#include "diag.h"
#include "scheduler/backend_internal.h"

VELM_SOURCE_NAME("backend");

namespace velm::scheduler {

void run_command(const char *command, int *status, char *comment, int comment_size) {
    comment[0] = '\0';
    velm::proc::ChildWaitScope waitable;
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command, static_cast<char *>(nullptr));
        _exit(127);
    }
    int raw = 0;
    pid_t got = -1;
    if (pid > 0) {
        do got = waitpid(pid, &raw, 0);
        while (got < 0 && errno == EINTR);
    }
    if (got < 0) {
        *status = VELM_SCHED_RUN_NOT_STARTED;
        return;
    }
    int number;
    if (WIFSIGNALED(raw)) {
        *status = VELM_SCHED_RUN_SIGNALED;
        number = WTERMSIG(raw);
    } else if (WIFEXITED(raw) && WEXITSTATUS(raw) == 0) {
        *status = VELM_SCHED_RUN_DONE;
        return;
    } else {
        *status = VELM_SCHED_RUN_FAILED;
        number = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    // At most three digits, and never past the caller's buffer.
    snprintf(comment, static_cast<size_t>(std::min(comment_size, 4)), "%d", number);
}

void append_list(VELM_SCHED_TASK **head, VELM_SCHED_TASK *tail) {
    while (*head != nullptr) head = &(*head)->pNext;
    *head = tail;
}

void no_backend(const char *source, int line, const char *op, long backend, long id) {
    syslog(LOG_ERR, "%s:%d No %s backend (%ld) is found for task [%ld] ", source, line, op, backend, id);
    VLIBCErrSet(VELMERR_NOT_FOUND, source, line);
}

void backend_failed(const char *source, int line, const char *op, long pos, long id) {
    syslog(LOG_ERR, "%s:%d Failed to %s for backend [%ld] id:[%ld] " VELM_ERR_FMT, source, line, op, pos, id,
           VELM_ERR_ARGS);
}

}  // namespace velm::scheduler
