#include <sys/file.h>

#include "common/diag.h"
#include "core/internal.h"
#include "velm/core/lock.h"

VELM_SOURCE_NAME("file_unlock");

using namespace velm::core;

extern "C" int VLIBCFileUnlock(unsigned bits) {
    int ret = 0;
    for (VLIBC_LOCK_ENTRY *e = lock_table(); e->bit; ++e) {
        if (!(bits & e->bit) || !e->fp) continue;
        if (e->refCount > 1) {
            --e->refCount;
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
        e->fp = nullptr;
        e->refCount = 0;
        e->flockMode = 0;
    }
    return ret;
}
