#include <syslog.h>

#include <cstring>

#include "common/diag.h"
#include "step_helpers.h"
#include "velm/core/base64.h"
#include "velm/core/file.h"
#include "velm/migration.h"
#include "velm/services/dns.h"

VELM_SOURCE_NAME("updater_lib");

namespace {
constexpr int kPasswordSize = 173;
constexpr char kStep[] = "UpdateDDNSPassword";
}  // namespace

// The stored DDNS passwords are encrypted. An encrypted password cannot be
// told from a plain one, so the step runs once: its marker is written after
// it went through the file.
extern "C" int UpdateDDNSPassword(void) {
    if (velm::migration::step_done(kStep)) {
        VELM_LOG(LOG_INFO, "%s done before", kStep);
        return 0;
    }
    VELM_DDNS_SECTION *list = nullptr;
    if (VELMDDNSEnumSection(VELM_DDNS_CONF, &list) < 0) {
        VELM_LOG(LOG_INFO, "no DDNS configuration to convert");
        return 0;
    }
    for (VELM_DDNS_SECTION *s = list; s; s = s->pNext) {
        char plain[kPasswordSize] = "";
        char encrypted[kPasswordSize] = "";
        if (VLIBCFileGetSectionValue(VELM_DDNS_CONF, s->szName, "passwd", plain, sizeof(plain)) != 0) continue;
        // A value that fills the buffer may have been cut: encrypting the
        // cut text would lose the password.
        if (std::strlen(plain) + 1 >= sizeof(plain)) continue;
        if (!VLIBCryptSzEncrypt(plain, encrypted, sizeof(encrypted))) continue;
        VLIBCFileSetSectionValue(VELM_DDNS_CONF, s->szName, "passwd", encrypted, "\t%s=%s\n");
    }
    VELMDDNSSectionListFree(list);
    velm::migration::mark_step_done(kStep);
    return 0;
}
