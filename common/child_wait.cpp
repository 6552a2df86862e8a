#include "common/child_wait.h"

#include <sys/wait.h>

#include <cerrno>

namespace velm::proc {

ChildWaitScope::ChildWaitScope() {
    if (sigaction(SIGCHLD, nullptr, &saved_) != 0) {
        return;
    }
    struct sigaction waitable = saved_;
    waitable.sa_flags &= ~SA_NOCLDWAIT;
    // An ignored SIGCHLD reaps children as surely as SA_NOCLDWAIT does.
    if (!(waitable.sa_flags & SA_SIGINFO) && waitable.sa_handler == SIG_IGN) {
        waitable.sa_handler = SIG_DFL;
    }
    restore_ = sigaction(SIGCHLD, &waitable, nullptr) == 0;
}

ChildWaitScope::~ChildWaitScope() {
    if (restore_) {
        sigaction(SIGCHLD, &saved_, nullptr);
    }
}

int wait_exit_status(pid_t pid, int echild_result) {
    int status = 0;
    pid_t done;
    do {
        done = waitpid(pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    if (done < 0) {
        return errno == ECHILD ? echild_result : -1;
    }
    // Ended by a signal is a failure, whatever the status bits read.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace velm::proc
