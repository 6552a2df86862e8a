#include "common/child_wait.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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

namespace {

// The self-pipe: exists only while a ChildEndPipe does.
int g_child_end[2] = {-1, -1};

void on_child_end(int) {
    const int saved = errno;
    const char zero = 0;
    if (write(g_child_end[1], &zero, 1) < 0) {
        // A full pipe already says that a child ended.
    }
    errno = saved;
}

}  // namespace

ChildEndPipe::ChildEndPipe() {
    if (g_child_end[0] >= 0 || pipe2(g_child_end, O_NONBLOCK | O_CLOEXEC) != 0) {
        return;
    }
    struct sigaction handler {};
    handler.sa_handler = on_child_end;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = 0;
    sigaction(SIGCHLD, &handler, &saved_);
    installed_ = true;
}

ChildEndPipe::~ChildEndPipe() {
    if (!installed_) {
        return;
    }
    sigaction(SIGCHLD, &saved_, nullptr);
    close(g_child_end[0]);
    close(g_child_end[1]);
    g_child_end[0] = g_child_end[1] = -1;
}

int ChildEndPipe::read_end() const { return g_child_end[0]; }

void ChildEndPipe::drain() const {
    char buffer[4096];
    while (read(g_child_end[0], buffer, sizeof buffer) > 0) {
    }
}

void ChildEndPipe::put_back() const {
    if (installed_) {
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
