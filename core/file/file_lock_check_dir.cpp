#include "common/diag.h"
#include "common/named_lock.h"
#include "common/root_files.h"
#include "core/internal.h"
#include "velm/core/lock.h"

VELM_SOURCE_NAME("file_lock_check_dir");

using namespace velm::core;

// Lock files are opened by privileged processes: the folder must be root's
// (or this user's) and closed to others. Whatever else any user put at its
// name before root made it is replaced (root_files.h), so that no user can
// stop every named lock for good; no process ever took a lock in it, as it
// was never fit.
extern "C" int VLIBCFileLockCheckDir(void) {
    if (!velm::make_shared_name_dir(kLockDir, 0755, true)) return VLIBC_FAIL(VELMERR_LOCK_DIR);
    for (LockEntry *e = lock_table(); e->bit; ++e) {
        if (!velm::make_lock_file(e->path)) return VLIBC_FAIL(VELMERR_OPEN);
    }
    return 0;
}
