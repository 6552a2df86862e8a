// CPU (nice) and I/O priority of this process.
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "common/diag.h"
#include "storage/ha/internal.h"

VELM_SOURCE_NAME("ha_priority");

namespace {
constexpr int kIoprioWhoProcess = 1;
}

// Returns 1 on success and 0 on failure; the outputs are written only once both reads have worked.
extern "C" int VELMHAGetPriority(int *pNice, int *pIoPrio) {
    if (pNice == nullptr || pIoPrio == nullptr) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }
    // -1 is also a valid nice value, so only errno tells it from a failure.
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, 0);
    if (nice == -1 && errno != 0) return 0;
    // glibc has no wrapper for the I/O priority calls.
    long ioprio = syscall(SYS_ioprio_get, kIoprioWhoProcess, getpid());
    if (ioprio < 0) return 0;
    *pNice = nice;
    *pIoPrio = static_cast<int>(ioprio);
    return 1;
}

extern "C" void VELMHASetPriority(int nice, int ioPrio) {
    setpriority(PRIO_PROCESS, 0, nice);
    syscall(SYS_ioprio_set, kIoprioWhoProcess, getpid(), ioPrio);
}

namespace velm::storage::ha {

PriorityScope::PriorityScope() {
    // raised_ is set only once the old values are saved, so the destructor never writes back the
    // zero defaults.
    if (VELMHAIsStorageCgiCaller() == 1 && VELMHAGetPriority(&nice_, &ioprio_) == 1) {
        raised_ = true;
        VELMHASetPriority(VELM_HA_NICE, VELM_HA_IOPRIO);
    }
}

PriorityScope::~PriorityScope() {
    if (raised_) VELMHASetPriority(nice_, ioprio_);
}

}  // namespace velm::storage::ha
