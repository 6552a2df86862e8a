/*
 * Takes the system out of its domain when the model's defaults do not offer domain support. If
 * they do, or no domain is joined, nothing changes. Otherwise the join call is made in its leaving
 * form, then the joined flag is cleared and the user home setting switched off. Only a failed
 * leave makes the step fail.
 */
#include <strings.h>

#include "common/diag.h"
#include "sharing_steps.h"
#include "velm/accounts/domain.h"
#include "velm/core/file.h"
#include "velm/core/lock.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

namespace {
constexpr char kStep[] = "MigrateCheckDomainConf";

int supports_domain() {
    char value[16] = "";
    // A missing key counts as no support, as does a value other than "yes" in upper or lower case.
    return VLIBCFileGetKeyValue("/etc.defaults/velminfo.conf", "supportdomain", value, sizeof value, 0) > 0 &&
                   strcasecmp(value, "yes") == 0
               ? 1
               : 0;
}
}  // namespace

extern "C" int IsDomainEnabled(void) {
    char name[256];
    int joined = 0;
    // A failed query counts as not joined, so the step then skips the removal.
    return WINIQuery1(name, sizeof name, &joined, nullptr) == 0 ? joined : 0;
}

// A model that no longer supports domains leaves the one it was joined to.
extern "C" int MigrateCheckDomainConf(void) {
    if (supports_domain() || !IsDomainEnabled()) {
        VELM_LOG(LOG_ERR, "[%s] Skip removing domain config (is_support: %d, is_enabled: %d)", kStep, supports_domain(),
                 IsDomainEnabled());
        return 0;
    }
    WIN_JOIN_INFO leave{};
    leave.blJoin = 0;
    leave.blNoServiceControl = 1;
    leave.szName = const_cast<char *>("WorkGroup");
    leave.szAccount = const_cast<char *>("");
    leave.szPassword = const_cast<char *>("");
    if (VELMWinJoin1(&leave) != 0) {
        VELM_LOG(LOG_ERR, "Failed to clear domain info, errno=" VELM_ERR_FMT, VELM_ERR_ARGS);
        VELM_LOG(LOG_ERR, "[%s] %s to removing config of domain", kStep, "Failed");
        return -1;
    }
    // The domain has been left by now, so a failure here is logged without changing the result.
    if (VELMWinDomainJoinedSet(0) != 0) VELM_LOG(LOG_ERR, "set domain config fail, errno=" VELM_ERR_FMT, VELM_ERR_ARGS);
    // The setting is written only while the lock is held; if the lock is not obtained, the write
    // is left out and the step still returns 0.
    if (VLIBCFileLock(VLIBC_LOCK_VELMINFO | VLIBC_LOCK_MODE_EXCLUSIVE | VLIBC_LOCK_MODE_NONBLOCK, 5) == 0) {
        VLIBCFileSetKeyValue("/etc/velminfo.conf", "enableduserhome", "no", VLIBC_KEYVALUE_QUOTED_FORMAT);
        VLIBCFileUnlock(VLIBC_LOCK_VELMINFO);
    }
    VELM_LOG(LOG_ERR, "[%s] %s to removing config of domain", kStep, "Success");
    return 0;
}
