#include <unistd.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "common/diag.h"
#include "common/run.h"
#include "velm/core/lock.h"
#include "velm/core/proc.h"

VELM_SOURCE_NAME("proc_timed_exec_with_env");

namespace {

constexpr size_t kMaxArgs = 30;

// A session of its own (so that a timeout ends everything the program
// started), no lock files, the root directory.
void timed_exec_child() {
    VLIBCFileLockCloseAll();
    setsid();
    if (chdir("/") != 0) {
        // Run from the old directory.
    }
}

}  // namespace

int VLIBCProcTimedExecWithEnv(unsigned long ulSecTimeout, const char *szfProg, ...) {
    VLIBC_ARG_CHECK_TEXT(0 < ulSecTimeout, "0 < ulSecTimeout", -1);
    VLIBC_ARG_NONNULL(szfProg, -1);
    VLIBC_ARG_CHECK_TEXT(*szfProg != '\0', "0 != *szfProg", -1);

    std::vector<std::string> argv{szfProg};
    va_list args;
    va_start(args, szfProg);
    while (const char *arg = va_arg(args, const char *)) {
        if (argv.size() <= kMaxArgs) {
            argv.emplace_back(arg);
        }
    }
    va_end(args);

    const velm::RunResult run =
        velm::run_program(argv, velm::RunOptions().with_in_child(timed_exec_child).with_timeout(ulSecTimeout));
    if (run.timed_out) {
        VLIBC_ERR_SET(VELMERR_TIMEOUT);
        return 0;
    }
    if (run.status == -1) {
        VLIBC_ERR_SET(VELMERR_EXEC);
    }
    return run.status;
}
