#include <sys/stat.h>

#include "common/diag.h"
#include "common/owners.h"
#include "common/rewrite.h"
#include "step_helpers.h"
#include "velm/core/base64.h"
#include "velm/core/file.h"
#include "velm/migration.h"
#include "velm/services/iscsi.h"

VELM_SOURCE_NAME("updater_lib");

namespace {

constexpr char kStep[] = "UpdateIscsiChapPassword";
constexpr char kConf[] = "/usr/velm/etc/iscsi_target.conf";

// Encrypts one secret of a target; false (logged) when it stays as it was.
bool encrypt_key(const char *copy, const char *target, const char *key, const char *what) {
    char plain[64] = "";
    char stored[64];
    if (VLIBCFileGetSectionValue(copy, target, key, plain, sizeof plain) != 0) {
        VELM_LOG(LOG_ERR, "failed to get %s" VELM_ERR_FMT, what, VELM_ERR_ARGS);
        return false;
    }
    if (!VLIBCryptSzEncrypt(plain, stored, sizeof stored)) {
        VELM_LOG(LOG_ERR, "failed to encrypt %s" VELM_ERR_FMT, what, VELM_ERR_ARGS);
        return false;
    }
    if (VLIBCFileSetSectionValue(copy, target, key, stored, "\t%s=%s\n") != 0) {
        VELM_LOG(LOG_ERR, "failed to set %s" VELM_ERR_FMT, what, VELM_ERR_ARGS);
        return false;
    }
    return true;
}

}  // namespace

// The CHAP secrets of the iSCSI targets are stored encrypted. An encrypted
// secret looks like any other text, so the step leaves a marker: a second
// encryption would break every initiator's login. The file is edited as a
// private copy beside it and put back in one rename.
extern "C" int UpdateIscsiChapPassword(void) {
    struct stat st;
    if (lstat(kConf, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    if (velm::migration::step_done(kStep)) {
        VELM_LOG(LOG_INFO, "%s done before, the secrets are encrypted", kStep);
        return 0;
    }
    velm::EditCopy copy(kConf, kVelmSourceName);
    if (!copy.open()) {
        VELM_LOG(LOG_ERR, "failed to copy target config file" VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    velm::SzListOwner targets;
    if (VELMIscsiConfSectionEnum(copy.path(), targets.addr()) <= 0) {
        VELM_LOG(LOG_ERR, "failed to enum iscsi target" VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    for (int i = 0; i < targets->nItem; ++i) {
        const char *target = VLIBCSzListGet(targets.get(), i);
        if (!encrypt_key(copy.path(), target, "password", "CHAP password")) continue;
        encrypt_key(copy.path(), target, "mutual_password", "Mutual CHAP password");
    }
    if (!copy.commit()) {
        VELM_LOG(LOG_ERR, "failed to copy target config file back" VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    return velm::migration::mark_step_done(kStep);
}
