#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "core/internal_proc.h"
#include "velm/core/proc.h"

int VLIBCProcExecv(const char *szPath, char *const argv[], int bWait) {
    if (szPath == nullptr || argv == nullptr) {
        return -1;
    }
    std::optional<velm::proc::ChildWaitScope> waitable;
    if (bWait) {
        waitable.emplace();
    }
    const pid_t pid = fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        waitable.reset();
        velm::proc::null_stdio();
        execv(szPath, argv);
        abort();
    }
    return bWait ? velm::proc::wait_exit_status(pid, -1) : 0;
}
