// The service control's look-up of shared folders, put in place while the
// program is loaded: the service control sits below the shared folders and
// does not call them itself.
#include "internal.h"
#include "services/service/share_seam.h"
#include "velm/accounts/share.h"

namespace {

// A shared folder counts when its record exists and neither status bit
// 0x1 nor 0x8 is set.
bool share_usable(const char *name) {
    VELM_SHARE *record = nullptr;
    if (VELMShareGet(name, &record) != 0 || !record) return false;
    const velm::ShareOwner share(record);
    return (share->status & (VELM_SHARE_STATUS_ENC_SHOW | VELM_SHARE_STATUS_FORBIDDEN)) == 0;
}

}  // namespace

// Named by velm_accounts' link options, so that every program linking the
// library keeps this file; true once the look-up is in place.
extern "C" const bool velm_accounts_share_seam =  // NOLINT(readability-identifier-naming): a link symbol
    (velm::svc::set_share_usable(share_usable), true);
