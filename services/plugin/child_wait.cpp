// Waiting for the children that the plug-in operations fork.
#include <sys/wait.h>

#include <cerrno>

#include "internal.h"

namespace velm::plugin {

// With SA_NOCLDWAIT set the kernel keeps no exit status and waitpid fails with ECHILD, so the flag
// is cleared while this object lives.
ChildWaitable::ChildWaitable() {
    if (sigaction(SIGCHLD, nullptr, &saved_) == 0 && (saved_.sa_flags & SA_NOCLDWAIT)) {
        struct sigaction waitable = saved_;
        waitable.sa_flags &= ~SA_NOCLDWAIT;
        restore_ = sigaction(SIGCHLD, &waitable, nullptr) == 0;
    }
}

ChildWaitable::~ChildWaitable() {
    if (restore_) sigaction(SIGCHLD, &saved_, nullptr);
}

// A child ended by a signal gives -1, which no real exit status (0 to 255) can equal.
int wait_exit_status(pid_t pid) {
    int status = 0;
    pid_t done;
    do {
        done = waitpid(pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    if (done != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace velm::plugin
