#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/diag.h"
#include "common/owners.h"
#include "common/rewrite.h"
#include "common/run.h"
#include "platform/platform.h"
#include "step_helpers.h"
#include "velm/core/base64.h"
#include "velm/core/file.h"
#include "velm/migration.h"
#include "velm/services/dns.h"

VELM_SOURCE_NAME("updater_lib");

namespace {
constexpr int kPasswordSize = 173;
constexpr char kStep[] = "UpdateDDNSPassword";

struct SectionsFree {
    void operator()(VELM_DDNS_SECTION *list) const { VELMDDNSSectionListFree(list); }
};

// A private copy of the file beside it, with its owner and mode.
bool copy_of(const char *path, velm::TempFile &copy) {
    struct stat st;
    return stat(path, &st) == 0 && copy.create(std::string(path) + ".XXXXXX") &&
           fchown(copy.fd(), st.st_uid, st.st_gid) == 0 && fchmod(copy.fd(), st.st_mode & 07777) == 0 &&
           copy.close() && velm::run_program({"/bin/cp", path, copy.path()}).ok();
}

// Synced as the file it is about to replace, then renamed over it.
bool put_back(velm::TempFile &copy, const char *path) {
    velm::UniqueFd fd(open(copy.path().c_str(), O_RDONLY | O_CLOEXEC));
    return fd && velm::platform::sync_file(fd.get(), path) == 0 && copy.rename_to(path);
}

}  // namespace

// The stored DDNS passwords are encrypted. An encrypted password cannot be
// told from a plain one, so the step runs once: its marker is written after
// it went through the file. The passwords are encrypted in a private copy
// that replaces the file in one rename: a write that fails leaves every
// password as it was, and the step runs again, instead of leaving some
// plain for good.
extern "C" int UpdateDDNSPassword(void) {
    if (velm::migration::step_done(kStep)) {
        VELM_LOG(LOG_INFO, "%s done before", kStep);
        return 0;
    }
    VELM_DDNS_SECTION *raw = nullptr;
    if (VELMDDNSEnumSection(VELM_DDNS_CONF, &raw) < 0) {
        VELM_LOG(LOG_INFO, "no DDNS configuration to convert");
        return 0;
    }
    std::unique_ptr<VELM_DDNS_SECTION, SectionsFree> list(raw);
    velm::TempFile copy;
    if (!copy_of(VELM_DDNS_CONF, copy)) {
        VLIBC_ERR_SET(VELMERR_OPEN);
        VELM_LOG(LOG_ERR, "failed to copy %s" VELM_ERR_FMT, VELM_DDNS_CONF, VELM_ERR_ARGS);
        return -1;
    }
    const char *work = copy.path().c_str();
    int changed = 0;
    for (VELM_DDNS_SECTION *s = raw; s; s = s->pNext) {
        char plain[kPasswordSize] = "";
        char encrypted[kPasswordSize] = "";
        if (VLIBCFileGetSectionValue(work, s->szName, "passwd", plain, sizeof(plain)) != 0) continue;
        // A value that fills the buffer may have been cut: encrypting the
        // cut text would lose the password.
        if (std::strlen(plain) + 1 >= sizeof(plain)) continue;
        if (!VLIBCryptSzEncrypt(plain, encrypted, sizeof(encrypted))) continue;
        if (VLIBCFileSetSectionValue(work, s->szName, "passwd", encrypted, "\t%s=%s\n") != 0) {
            VELM_LOG(LOG_ERR, "failed to store the password of %s" VELM_ERR_FMT, s->szName, VELM_ERR_ARGS);
            return -1;
        }
        ++changed;
    }
    if (changed > 0 && !put_back(copy, VELM_DDNS_CONF)) {
        VLIBC_ERR_SET(VELMERR_WRITE);
        VELM_LOG(LOG_ERR, "failed to write %s [%m]", VELM_DDNS_CONF);
        return -1;
    }
    velm::migration::mark_step_done(kStep);
    return 0;
}
