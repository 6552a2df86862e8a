#include <syslog.h>

#include "common/diag.h"
#include "velm/core/file.h"
#include "velm/migration.h"
#include "velm/services/dns.h"

VELM_SOURCE_NAME("updater_lib");

namespace {
constexpr char kSettings[] = "/etc/velminfo.conf";
}  // namespace

// The old single DNS server setting becomes the static name-server list.
// The setting is dropped only once the list took it, so that a failed run
// can be repeated instead of losing the server.
extern "C" int UpdateDomainDns(void) {
    char server[32] = "";
    int result = 0;
    if (VLIBCFileGetKeyValue(kSettings, "domain_dns", server, sizeof(server), 0) > 0 && server[0]) {
        result = VELMNetDnsSet(server);
    }
    if (result == 0) VLIBCFileRemoveKey(kSettings, "domain_dns");
    return result;
}
