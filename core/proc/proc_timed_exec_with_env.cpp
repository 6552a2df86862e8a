#include <fcntl.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <ctime>
#include <vector>

#include "common/diag.h"
#include "core/internal_proc.h"
#include "platform/platform.h"
#include "velm/core/lock.h"
#include "velm/core/proc.h"

VELM_SOURCE_NAME("proc_timed_exec_with_env");

namespace {

constexpr size_t kMaxArgs = 30;

// The self-pipe: exists only during one timed run.
int g_pipe[2] = {-1, -1};

void VLIBCProcTimedExecSigchld(int) {
    const int saved = errno;
    const char zero = 0;
    if (write(g_pipe[1], &zero, 1) < 0) {
        // A full pipe already says that a child ended.
    }
    errno = saved;
}

[[noreturn]] void VLIBCProcTimedExecChild(const char *szfProg, char *const argv[]) {
    velm::proc::null_stdio();
    VLIBCFileLockCloseAll();
    setsid();
    if (chdir("/") != 0) {
        // Run from the old directory.
    }
    execv(szfProg, argv);
    _exit(255);
}

double monotonic_seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void drain_pipe() {
    char buf[4096];
    while (read(g_pipe[0], buf, sizeof(buf)) > 0) {
    }
}

// The child leads its own session and process group: the signal goes to the
// whole group, so that what the program started (a sleep, a hung mount)
// ends with it. Just after the fork the child may not lead a group yet.
void end_session(pid_t pid, int signal) {
    if (kill(-pid, signal) != 0) kill(pid, signal);
}

// Waits until the child ends or the time is up. A wakeup by another signal
// or another child's end goes back to waiting for the time that is left.
int VLIBCProcTimedExecWait(pid_t pid, unsigned long seconds) {
    const double deadline = monotonic_seconds() + static_cast<double>(seconds);
    for (;;) {
        int status = 0;
        pid_t done;
        do {
            done = waitpid(pid, &status, WNOHANG);
        } while (done < 0 && errno == EINTR);
        if (done == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (done < 0) {
            return -1;  // reaped elsewhere: its status is unknown
        }
        const double left = deadline - monotonic_seconds();
        if (left <= 0) {
            end_session(pid, SIGTERM);
            velm::platform::sleep_microseconds(500);
            end_session(pid, SIGKILL);
            VLIBC_ERR_SET(VELMERR_TIMEOUT);
            velm::proc::wait_exit_status(pid, -1);
            return 0;
        }
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(g_pipe[0], &readable);
        timeval timeout{static_cast<time_t>(left), static_cast<suseconds_t>((left - static_cast<double>(static_cast<time_t>(left))) * 1e6)};
        if (select(g_pipe[0] + 1, &readable, nullptr, nullptr, &timeout) > 0) {
            drain_pipe();
        }
    }
}

}  // namespace

int VLIBCProcTimedExecWithEnv(unsigned long ulSecTimeout, const char *szfProg, ...) {
    VLIBC_ARG_CHECK_TEXT(0 < ulSecTimeout, "0 < ulSecTimeout", -1);
    VLIBC_ARG_NONNULL(szfProg, -1);
    VLIBC_ARG_CHECK_TEXT(*szfProg != '\0', "0 != *szfProg", -1);

    std::vector<char *> argv{const_cast<char *>(szfProg)};
    va_list args;
    va_start(args, szfProg);
    while (char *arg = va_arg(args, char *)) {
        if (argv.size() <= kMaxArgs) {
            argv.push_back(arg);
        }
    }
    va_end(args);
    argv.push_back(nullptr);

    struct sigaction saved {};
    sigaction(SIGCHLD, nullptr, &saved);
    if (pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return VLIBC_FAIL(VELMERR_EXEC);
    }
    struct sigaction handler {};
    handler.sa_handler = VLIBCProcTimedExecSigchld;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = 0;  // no restart: a waiting select must wake up
    sigaction(SIGCHLD, &handler, nullptr);

    int result;
    const pid_t pid = fork();
    if (pid == 0) {
        sigaction(SIGCHLD, &saved, nullptr);
        VLIBCProcTimedExecChild(szfProg, argv.data());
    }
    result = pid < 0 ? -1 : VLIBCProcTimedExecWait(pid, ulSecTimeout);

    sigaction(SIGCHLD, &saved, nullptr);
    if (result == -1) {
        VLIBC_ERR_SET(VELMERR_EXEC);
    }
    close(g_pipe[0]);
    close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    return result;
}
