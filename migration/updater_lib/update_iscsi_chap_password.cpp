#include <set>
#include <string>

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

// What became of one secret in the copy.
enum class Secret { Converted, Left, Failed };

// Encrypts one secret of a target in the copy. A secret that is absent, or
// too long for the stored form, is left as it is: no later run could
// convert it either. Any other failure must keep the step from counting as
// done, or the secret would stay in the clear for good.
Secret encrypt_key(const char *copy, const char *target, const char *key, const char *what) {
    char plain[64] = "";
    char stored[64];
    if (VLIBCFileGetSectionValue(copy, target, key, plain, sizeof plain) != 0) {
        const int err = VLIBCErrGet();
        VELM_LOG(LOG_ERR, "failed to get %s" VELM_ERR_FMT, what, VELM_ERR_ARGS);
        return err == VELMERR_NOT_FOUND || err == VELMERR_SECTION_NOT_FOUND ? Secret::Left : Secret::Failed;
    }
    if (!VLIBCryptSzEncrypt(plain, stored, sizeof stored)) {
        const int err = VLIBCErrGet();
        VELM_LOG(LOG_ERR, "failed to encrypt %s" VELM_ERR_FMT, what, VELM_ERR_ARGS);
        return err == VELMERR_BUFFER_SMALL ? Secret::Left : Secret::Failed;
    }
    if (VLIBCFileSetSectionValue(copy, target, key, stored, "\t%s=%s\n") != 0) {
        VELM_LOG(LOG_ERR, "failed to set %s" VELM_ERR_FMT, what, VELM_ERR_ARGS);
        return Secret::Failed;
    }
    return Secret::Converted;
}

}  // namespace

// The CHAP secrets of the iSCSI targets are stored encrypted. An encrypted
// secret looks like any other text, so the step leaves a marker, also when
// there is no configuration (one written later is encrypted already): a
// second encryption would break every initiator's login. The file is edited as a
// private copy beside it and put back in one rename, and only when every
// secret went through: a failed one leaves the file as it was and no
// marker, so the next run converts them all, once.
extern "C" int UpdateIscsiChapPassword(void) {
    if (velm::migration::step_done(kStep, kConf)) {
        VELM_LOG(LOG_INFO, "%s done before, the secrets are encrypted", kStep);
        return 0;
    }
    if (!velm::migration::marker_usable(kStep)) return -1;
    // The configuration may be root's own link: its file is converted.
    switch (velm::migration::conf_file_state(kConf)) {
        case velm::migration::ConfFile::Absent:
            VELM_LOG(LOG_INFO, "no iSCSI target configuration to convert");
            return velm::migration::mark_step_done(kStep);
        case velm::migration::ConfFile::Unusable:
            return -1;
        case velm::migration::ConfFile::Regular:
            break;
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
    std::set<std::string> seen;
    for (int i = 0; i < targets->nItem; ++i) {
        const char *target = VLIBCSzListGet(targets.get(), i);
        // The setter rewrites every section of the name with the first
        // one's keys: a target that stands twice is converted once.
        if (!seen.insert(target).second) {
            VELM_LOG(LOG_ERR, "target [%s] stands more than once in %s, converted once", target, kConf);
            continue;
        }
        const Secret chap = encrypt_key(copy.path(), target, "password", "CHAP password");
        if (chap == Secret::Failed) return -1;
        // Mutual CHAP works only on top of CHAP: a target whose CHAP secret
        // is left keeps its mutual secret as it is too.
        if (chap == Secret::Left) continue;
        if (encrypt_key(copy.path(), target, "mutual_password", "Mutual CHAP password") == Secret::Failed) return -1;
    }
    return velm::migration::commit_once(copy, kStep, kConf);
}
