/*
 * Looks up one share by its name in a read session, which is ended before the lookup's result is
 * returned.
 */
#include "common/diag.h"
#include "internal.h"

VELM_SOURCE_NAME("share_get");

extern "C" int VELMShareGet(const char *szName, VELM_SHARE **ppShare) {
    if (!szName || !ppShare) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    velm::share::ReadSession session;
    if (!session.db()) return -1;
    const int ret = VELMShareDBGet(session.db(), szName, ppShare);
    session.end();
    return ret;
}
