#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "common/diag.h"
#include "core/internal_proc.h"
#include "platform/platform.h"
#include "velm/core/lock.h"
#include "velm/core/proc.h"

VELM_SOURCE_NAME("proc_fork");

namespace velm::proc {

namespace {

void keep_only_path() {
    const char *path = getenv("PATH");
    const bool had_path = path != nullptr;
    const std::string saved = had_path ? path : "";
    clearenv();
    if (had_path) {
        setenv("PATH", saved.c_str(), 1);
    }
}

void close_from_three() {
    struct rlimit limit {};
    if (close_range(3, ~0U, 0) == 0) {
        return;
    }
    const long last = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                          ? static_cast<long>(limit.rlim_cur)
                          : 1024;
    for (long fd = 3; fd < last; ++fd) {
        close(static_cast<int>(fd));
    }
}

}  // namespace

// Forks once more and ends the middle child; only the grandchild returns.
void become_grandchild() {
    const pid_t pid = fork();
    if (pid < 0) {
        VELM_LOG(LOG_ERR, "Failed to fork(). errno=[%d/%m]", errno);
        _exit(255);
    }
    if (pid > 0) {
        _exit(0);
    }
}

void apply_child_flags(int flags) {
    if (flags & VLIBC_PROC_FORK_CLEAR_ENV) {
        keep_only_path();
    }
    // Every child drops the lock files, whatever the flags: one that goes on
    // working (a plug-in runner, a background refresh) would otherwise keep
    // its parent's locks held after the parent has died, and its own last
    // release would unlock them under the parent.
    VLIBCFileLockCloseAll();
    if (flags & VLIBC_PROC_FORK_NULL_IO) {
        null_stdio();
    }
    if (flags & VLIBC_PROC_FORK_CLOSE_FDS) {
        close_from_three();
    }
    if (flags & VLIBC_PROC_FORK_DETACH) {
        become_grandchild();
        velm::platform::sleep_microseconds(1);
    }
    if (flags & VLIBC_PROC_FORK_NEW_SESSION) {
        setsid();
    }
    if (flags & VLIBC_PROC_FORK_CHDIR_ROOT) {
        if (chdir("/") != 0) {
            // The child goes on in its old directory.
        }
    }
}

}  // namespace velm::proc

int VLIBCProcFork(int flags) {
    // Buffered output would otherwise be written by both processes.
    fflush(nullptr);
    // With the detach flag the middle child is waited for here.
    std::optional<velm::proc::ChildWaitScope> waitable;
    if (flags & VLIBC_PROC_FORK_DETACH) {
        waitable.emplace();
    }
    const pid_t pid = fork();
    if (pid < 0) return VLIBC_FAIL(VELMERR_FORK);
    if (pid == 0) {
        waitable.reset();
        velm::proc::apply_child_flags(flags);
        return 0;
    }
    if (!(flags & VLIBC_PROC_FORK_DETACH)) {
        return pid;
    }
    // The middle child only forks and ends; a reaped one has done so.
    const int status = velm::proc::wait_exit_status(pid, 0);
    return status == 0 ? 1 : -1;
}

int VLIBCProcForkCloseIO(void) {
    const int pid = VLIBCProcFork(VLIBC_PROC_FORK_NULL_IO | VLIBC_PROC_FORK_CLOSE_LOCKS);
    if (pid < 0) {
        VELM_LOG(LOG_ERR, "fork error, errno=%m");
    }
    return pid;
}

int VLIBCProcForkNoWaitChild(void) {
    const pid_t pid = fork();
    if (pid < 0) return VLIBC_FAIL(VELMERR_FORK);
    if (pid > 0) {
        (void)velm::proc::wait_exit_status(pid, 0);  // the middle child only forks again
        return 1;
    }
    VLIBCFileLockCloseAll();  // the grandchild outlives this process's locks
    velm::proc::become_grandchild();
    velm::proc::null_stdio();
    velm::platform::sleep_seconds(1);
    return 0;
}
