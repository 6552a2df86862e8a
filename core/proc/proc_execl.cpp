#include <cstdarg>
#include <string>
#include <vector>

#include "common/diag.h"
#include "common/run.h"
#include "core/internal_proc.h"
#include "velm/core/proc.h"

VELM_SOURCE_NAME("proc_execl");

namespace {

int exec_and_wait(const char *szPath, int flags, va_list args) {
    VLIBC_ARG_NONNULL(szPath, -1);
    std::vector<std::string> argv{szPath};
    while (const char *arg = va_arg(args, const char *)) {
        argv.emplace_back(arg);
    }
    // The child is set up as VLIBCProcFork sets up its child, streams included.
    const velm::RunResult run = velm::run_program(
        argv, velm::RunOptions()
                  .with_inherited_input()
                  .with_out(velm::Stream::inherit())
                  .with_err(velm::Stream::inherit())
                  .with_in_child([flags] { velm::proc::apply_child_flags(flags); }));
    int result;
    if (flags & VLIBC_PROC_FORK_DETACH) {
        // Started: the middle child ended well (or was reaped elsewhere); the
        // grandchild is nobody's to wait for.
        result = run.status == 0 || run.lost ? 0 : -1;
    } else {
        // A child reaped elsewhere has an unknown status: not a success.
        result = run.status;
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
