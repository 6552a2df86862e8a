#include <syslog.h>

#include "common/diag.h"
#include "common/owners.h"
#include "velm/core/file.h"
#include "velm/migration.h"
#include "velm/services/dns.h"

VELM_SOURCE_NAME("updater_lib");

// The maker's own DDNS service sends heartbeats.
extern "C" int UpdateDDNSHeartbeat(void) {
    velm::SzHashOwner hash(VLIBCSzHashAlloc(1024));
    if (!hash) {
        VELM_LOG(LOG_ERR, "Out of memory");
        return 0;
    }
    if (VLIBCFileGetSection(VELM_DDNS_CONF, "Korvalen", hash.addr()) > 0) {
        VLIBCFileSetSectionValue(VELM_DDNS_CONF, "Korvalen", "enable_heartbeat", "yes", "\t%s=%s\n");
    }
    return 0;
}
