#include <syslog.h>

#include <cstring>
#include <set>
#include <string>

#include "common/diag.h"
#include "common/owners.h"
#include "common/rewrite.h"
#include "step_helpers.h"
#include "velm/core/base64.h"
#include "velm/core/file.h"
#include "velm/core/strlist.h"
#include "velm/migration.h"
#include "velm/services/dns.h"

VELM_SOURCE_NAME("updater_lib");

namespace {
constexpr int kPasswordSize = 173;
constexpr char kStep[] = "UpdateDDNSPassword";
}  // namespace

// The stored DDNS passwords are encrypted. An encrypted password cannot be
// told from a plain one, so the step runs once: its marker is written only
// after every password went through, or when there is no configuration
// (one written later holds encrypted passwords already). The sections are listed by their full
// names (a provider's domain is longer than the DDNS section list keeps),
// and the passwords are encrypted in a private copy that replaces the file
// in one rename: a write that fails leaves every password as it was, and
// the step runs again, instead of leaving some plain for good.
extern "C" int UpdateDDNSPassword(void) {
    if (velm::migration::step_done(kStep, VELM_DDNS_CONF)) {
        VELM_LOG(LOG_INFO, "%s done before", kStep);
        return 0;
    }
    if (!velm::migration::marker_usable(kStep)) return -1;
    switch (velm::migration::conf_file_state(VELM_DDNS_CONF)) {
        case velm::migration::ConfFile::Absent:
            VELM_LOG(LOG_INFO, "no DDNS configuration to convert");
            return velm::migration::mark_step_done(kStep);
        case velm::migration::ConfFile::Unusable:
            return -1;
        case velm::migration::ConfFile::Regular:
            break;
    }
    velm::EditCopy conf(VELM_DDNS_CONF, kVelmSourceName);
    if (!conf.open()) {
        VELM_LOG(LOG_ERR, "failed to copy %s" VELM_ERR_FMT, VELM_DDNS_CONF, VELM_ERR_ARGS);
        return -1;
    }
    velm::SzListOwner sections(VLIBCSzListAlloc(1024));
    if (!sections || VLIBCFileEnumSection(conf.path(), sections.addr()) < 0) {
        VELM_LOG(LOG_ERR, "failed to list the sections of %s" VELM_ERR_FMT, VELM_DDNS_CONF, VELM_ERR_ARGS);
        return -1;
    }
    int changed = 0;
    std::set<std::string> seen;
    for (int i = 0; i < sections->nItem; ++i) {
        const char *name = VLIBCSzListGet(sections.get(), i);
        // The setter rewrites every section of the name with the first
        // one's keys: a name that stands twice is converted once.
        if (!seen.insert(name).second) {
            VELM_LOG(LOG_ERR, "section [%s] stands more than once in %s, converted once", name, VELM_DDNS_CONF);
            continue;
        }
        char plain[kPasswordSize] = "";
        char encrypted[kPasswordSize] = "";
        if (VLIBCFileGetSectionValue(conf.path(), name, "passwd", plain, sizeof plain) != 0) continue;
        // A value that fills the buffer may have been cut, and a long one
        // does not fit the stored form: both stay as they are.
        if (std::strlen(plain) + 1 >= sizeof plain || !VLIBCryptSzEncrypt(plain, encrypted, sizeof encrypted)) {
            VELM_LOG(LOG_ERR, "the password of %s is too long to encrypt, left as it is", name);
            continue;
        }
        if (VLIBCFileSetSectionValue(conf.path(), name, "passwd", encrypted, "\t%s=%s\n") != 0) {
            VELM_LOG(LOG_ERR, "failed to store the password of %s" VELM_ERR_FMT, name, VELM_ERR_ARGS);
            return -1;
        }
        ++changed;
    }
    if (changed == 0) return velm::migration::mark_step_done(kStep);
    return velm::migration::commit_once(conf, kStep, VELM_DDNS_CONF);
}
