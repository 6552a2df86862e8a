#include "common/diag.h"
#include "velm/services/service.h"
#include "velm/services/servicecfg.h"

VELM_SOURCE_NAME("service_is_enabled");

// A paused service is still enabled: it comes back when its pause ends.
extern "C" int VLIBServiceIsEnabled(const char *szService) {
    VLIBC_ARG_NONNULL(szService, 0);
    int runkey = 0;
    if (VLIBServicecfgServiceRunkeyGet(szService, &runkey) != 0) return 0;
    return runkey == VLIB_SERVICECFG_RUNKEY_YES || runkey == VLIB_SERVICECFG_RUNKEY_PAUSE ? 1 : 0;
}
