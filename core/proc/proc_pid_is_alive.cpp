#include <signal.h>

#include <cerrno>

#include "velm/core/proc.h"

int VLIBCProcPidIsAlive(pid_t pid) {
    // 0 and negative numbers name process groups, not a process.
    if (pid <= 0) {
        return 0;
    }
    return kill(pid, 0) == 0 || errno == EPERM ? 1 : 0;
}
