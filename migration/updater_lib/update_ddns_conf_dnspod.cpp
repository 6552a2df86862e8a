#include <syslog.h>

#include "common/diag.h"
#include "common/owners.h"
#include "common/rewrite.h"
#include "velm/core/file.h"
#include "velm/migration.h"
#include "velm/services/dns.h"

VELM_SOURCE_NAME("updater_lib");

namespace {
constexpr char kOldName[] = "www.dnspod.com";
constexpr char kNewName[] = "www.dnspod.cn";
}  // namespace

// The DNSPod account's section takes the provider's new domain name. The
// new section is added and the old one removed in a private copy that
// replaces the file in one rename: a failure leaves the old section alone,
// and the next run renames it.
extern "C" int UpdateDDNSConfDNSPod(void) {
    velm::SzHashOwner old_keys(VLIBCSzHashAlloc(1024)), new_keys(VLIBCSzHashAlloc(1024));
    if (!old_keys || !new_keys) {
        VELM_LOG(LOG_ERR, "Out of memory");
        return -1;
    }
    if (VLIBCFileGetSection(VELM_DDNS_CONF, kNewName, new_keys.addr()) != 0) return 0;
    if (VLIBCFileGetSection(VELM_DDNS_CONF, kOldName, old_keys.addr()) <= 0) return 0;
    if (VLIBCSzHashSetValue(old_keys.addr(), "provider", kNewName) < 0) {
        syslog(LOG_ERR, "[%s (%s:%d)] Failed to set hash for name %s\n", "UpdateDDNSConfDNSPod", kVelmSourceName,
               __LINE__, "provider");
        return -1;
    }
    velm::EditCopy conf(VELM_DDNS_CONF, kVelmSourceName);
    if (!conf.open() || VLIBCFileAddSection(conf.path(), kNewName, old_keys.get(), "\t%s=%s\n") < 0 ||
        VLIBCFileRemoveSection(conf.path(), kOldName) < 0 || !conf.commit()) {
        syslog(LOG_INFO, "%s: %s Failed", "UpdateDDNSConfDNSPod", kNewName);
        return -1;
    }
    syslog(LOG_INFO, "%s: %s Success", "UpdateDDNSConfDNSPod", kNewName);
    return 0;
}
