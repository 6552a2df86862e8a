#include "common/diag.h"
#include "common/owners.h"
#include "internal.h"
#include "velm/accounts/domain.h"
#include "velm/core/conf.h"
#include "velm/core/error.h"
#include "velm/services/servicecfg.h"

VELM_SOURCE_NAME("win_joined_set");

using namespace velm::domain;

// The membership in the settings, and winbindd to match: a winbindd held
// paused for some reason only gets its run key, the rest is started.
extern "C" int VELMWinDomainJoinedSet(int flag) {
    if (VLIBCConfInfoSetKeyValue("domainjoined", flag ? "yes" : "no") < 0) return -1;
    if (!flag) return service_stop("winbindd");
    VLIBCSzList *raw = VLIBCSzListAlloc(256);
    if (!raw) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    velm::SzListOwner reasons(raw);
    if (VLIBServicecfgConfigInfoGet("winbindd", 128, reasons.addr()) == 0 && VLIBCSzListGet(reasons.get(), 0))
        return VLIBServicecfgServiceRunkeySet("winbindd", VLIB_SERVICECFG_RUNKEY_YES);
    return service_start("winbindd");
}
