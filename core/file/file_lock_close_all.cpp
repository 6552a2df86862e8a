#include "common/diag.h"
#include "core/internal.h"
#include "velm/core/lock.h"

VELM_SOURCE_NAME("file_lock_close_all");

using namespace velm::core;

// In a forked child: the lock files' descriptions are shared with the parent,
// so closing them here neither releases nor keeps the parent's locks.
extern "C" int VLIBCFileLockCloseAll(void) {
    int ret = 0;
    for (LockEntry *e = lock_table(); e->bit; ++e) {
        if (e->fp && std::fclose(e->fp) != 0) ret = -1;
        e->fp = nullptr;
        e->ref_count = 0;
        e->flock_mode = 0;
    }
    return ret;
}
