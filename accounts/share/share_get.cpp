#include "common/diag.h"
#include "internal.h"

VELM_SOURCE_NAME("share_get");

extern "C" int VELMShareGet(const char *szName, VELM_SHARE **ppShare) {
    if (!szName || !ppShare) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return -1;
    }
    velm::share::SmbLock lock(velm::share::SmbLock::Shared);
    if (!lock.ok()) return -1;
    velm::share::DbPtr db = velm::share::open_for_reading();
    if (!db) return -1;
    const int ret = VELMShareDBGet(db.get(), szName, ppShare);
    db.reset();
    if (!lock.release()) VLIBC_ERR_SET(VELMERR_UNLOCK);
    return ret;
}
