#include <syslog.h>

#include "common/diag.h"
#include "common/owners.h"
#include "velm/core/file.h"
#include "velm/migration.h"
#include "velm/services/dns.h"

VELM_SOURCE_NAME("updater_lib");

// The maker's own DDNS service sends heartbeats. A switch that could not be
// written fails the step; the next run writes it (setting it twice is the
// same).
extern "C" int UpdateDDNSHeartbeat(void) {
    velm::SzHashOwner hash(VLIBCSzHashAlloc(1024));
    if (!hash) {
        VELM_LOG(LOG_ERR, "Out of memory");
        return -1;
    }
    if (VLIBCFileGetSection(VELM_DDNS_CONF, "Korvalen", hash.addr()) > 0 &&
        VLIBCFileSetSectionValue(VELM_DDNS_CONF, "Korvalen", "enable_heartbeat", "yes", "\t%s=%s\n") != 0) {
        VELM_LOG(LOG_ERR, "Failed to set enable_heartbeat in %s" VELM_ERR_FMT, VELM_DDNS_CONF, VELM_ERR_ARGS);
        return -1;
    }
    return 0;
}
