// Switching the recycle bin of a stored share.
#include <strings.h>

#include "common/diag.h"
#include "internal.h"
#include "velm/core/conf.h"

VELM_SOURCE_NAME("recycle_status_set");

namespace {

int switch_bit(const char *name, int on, int bit) {
    VELM_SHARE *raw = nullptr;
    if (VELMShareGet(name, &raw) != 0) return -1;
    velm::ShareOwner share(raw);
    const bool want = on == 1;
    if (((share->status & bit) != 0) == want) return 0;
    share->status = want ? share->status | bit : share->status & ~bit;
    return VELMShareUpdate(share.get());
}

}  // namespace

extern "C" int VELMRecycleStatusSet(const char *szShare, int on) {
    VLIBC_ARG_NONNULL(szShare, -1);
    // The users' home folders are no share record: their bin is a setting.
    if (strcasecmp(szShare, "home") == 0) {
        return VLIBCConfInfoSetKeyValue("enable_homeshare_recyclebin", on == 1 ? "yes" : "no") == 0 ? 0 : -1;
    }
    return switch_bit(szShare, on, VELM_SHARE_STATUS_RECYCLE);
}

extern "C" int VELMRecycleAdminOnlyStatusSet(const char *szShare, int on) {
    VLIBC_ARG_NONNULL(szShare, -1);
    if (strcasecmp(szShare, "home") == 0) return 0;
    return switch_bit(szShare, on, VELM_SHARE_STATUS_RECYCLE_ADMIN);
}
