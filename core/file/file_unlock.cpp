/*
 * Releases the locks whose bits are set in the mask. A lock held more than once loses one count
 * per call, and its file is closed at the last.
 */
#include <sys/file.h>

#include "common/diag.h"
#include "core/internal.h"
#include "velm/core/lock.h"

VELM_SOURCE_NAME("file_unlock");

using namespace velm::core;

extern "C" int VLIBCFileUnlock(unsigned bits) {
    int ret = 0;
    for (LockEntry *e = lock_table(); e->bit; ++e) {
        if (!(bits & e->bit) || !e->fp) continue;
        if (e->ref_count > 1) {
            --e->ref_count;
            continue;
        }
        if (flock(fileno(e->fp), LOCK_UN) != 0) {
            VLIBC_ERR_SET(VELMERR_UNLOCK);
            ret = -1;
        }
        if (std::fclose(e->fp) != 0) {
            VLIBC_ERR_SET(VELMERR_UNLOCK);
            ret = -1;
        }
        // The stream is gone even when fclose() fails, so the entry is cleared in either case.
        e->fp = nullptr;
        e->ref_count = 0;
        e->flock_mode = 0;
    }
    return ret;
}
