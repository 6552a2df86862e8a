#include <unistd.h>

#include <cstdarg>
#include <vector>

#include "common/diag.h"
#include "core/internal_proc.h"
#include "velm/core/proc.h"

VELM_SOURCE_NAME("proc_execl");

namespace {

int exec_and_wait(const char *szPath, int flags, va_list args) {
    VLIBC_ARG_NONNULL(szPath, -1);
    std::vector<char *> argv{const_cast<char *>(szPath)};
    while (char *arg = va_arg(args, char *)) {
        argv.push_back(arg);
    }
    argv.push_back(nullptr);

    velm::proc::ChildWaitScope waitable;
    const int pid = VLIBCProcFork(flags);
    if (pid == 0) {
        execv(szPath, argv.data());
        _exit(255);
    }
    int result;
    if (pid < 0) {
        result = -1;
    } else if (flags & VLIBC_PROC_FORK_DETACH) {
        result = 0;  // started; the grandchild is nobody's to wait for
    } else {
        // A child reaped elsewhere has an unknown status: not a success.
        result = velm::proc::wait_exit_status(pid, -1);
    }
    if (result == -1) {
        VLIBC_ERR_SET(VELMERR_EXEC);
    }
    return result;
}

}  // namespace

int VLIBCProcExecl(const char *szPath, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int result = exec_and_wait(szPath, flags, args);
    va_end(args);
    return result;
}

int VLIBCExecWait(const char *szPath, ...) {
    va_list args;
    va_start(args, szPath);
    const int result = exec_and_wait(szPath, VLIBC_PROC_FORK_EXEC_WAIT, args);
    va_end(args);
    return result;
}
