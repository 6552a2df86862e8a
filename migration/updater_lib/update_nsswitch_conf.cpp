/*
 * Switches account lookups to the directory service marked as bound in /etc/velminfo.conf. LDAP is
 * tested first, so winbind is considered only when ldapbinded is not "yes". With neither set the
 * step succeeds unchanged; a failed switch returns -1.
 */
#include "common/diag.h"
#include "velm/accounts/nss.h"
#include "velm/core/file.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

namespace {
bool setting_yes(const char *key) {
    return VLIBCFileCheckKeyValue("/etc/velminfo.conf", key, "yes", 0) == 1;
}
}  // namespace

// The directory service the appliance is bound to answers for accounts.
extern "C" int UpdateNsswitchConf(void) {
    if (setting_yes("ldapbinded")) {
        if (VELMLdapNssSwitchSet(1) == 0) return 0;
        VELM_LOG(LOG_ERR, "Failed to set ldap to [%s]", VELM_NSSWITCH_CONF);
        return -1;
    }
    if (setting_yes("domainjoined")) {
        if (VELMWinNssSwitchSet(1) == 0) return 0;
        VELM_LOG(LOG_ERR, "Failed to set winbind to [%s]", VELM_NSSWITCH_CONF);
        return -1;
    }
    VELM_LOG(LOG_INFO, "No directory service bound");
    return 0;
}
