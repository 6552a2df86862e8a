// The one lock of the scheduler's writes. Choosing the next task id and
// writing the task, or reading a power section and writing it back, are
// each one change: two processes creating tasks at once would otherwise
// pick the same id and the later copy of the store would drop the other's
// task.
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "common/diag.h"
#include "common/named_lock.h"
#include "platform/platform.h"
#include "scheduler/backend_internal.h"
#include "velm/core/lock.h"

VELM_SOURCE_NAME("backend");

namespace velm::scheduler {

namespace {

// Beside the named locks, and made as they are (root's alone): no other
// user can open it and hold the scheduler up. It has no bit of its own, as
// every bit of the named locks' argument is taken.
constexpr char kLockFile[] = "/tmp/lock/lock_sched";
constexpr unsigned kRetryMs = 50;
constexpr unsigned kTimeoutMs = 30000;

// Held by this process: the descriptor and how many scopes hold it (a write
// inside another re-enters; a second flock of the same process would wait
// for itself).
int g_fd = -1;
int g_depth = 0;

bool take() {
    if (VLIBCFileLockCheckDir() != 0) return false;
    UniqueFd fd;
    if (make_lock_file(kLockFile)) fd = open_lock_file(kLockFile);
    if (!fd) {
        VELM_LOG(LOG_ERR, "Cannot open the scheduler lock [%s], errno=%m", kLockFile);
        return VLIBC_ERR_SET(VELMERR_LOCK), false;
    }
    for (unsigned waited = 0; flock(fd.get(), LOCK_EX | LOCK_NB) != 0; waited += kRetryMs) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= kTimeoutMs) {
            VELM_LOG(LOG_ERR, "Cannot lock the scheduler [%s], errno=%m", kLockFile);
            return VLIBC_ERR_SET(VELMERR_LOCK), false;
        }
        velm::platform::sleep_milliseconds(kRetryMs);
    }
    g_fd = fd.release();
    return true;
}

}  // namespace

SchedulerLock::SchedulerLock() : held_(g_depth > 0 || take()) {
    if (held_) ++g_depth;
}

SchedulerLock::~SchedulerLock() {
    if (!held_ || --g_depth > 0) return;
    close(g_fd);  // releases the flock
    g_fd = -1;
}

}  // namespace velm::scheduler
