#include <syslog.h>
#include <unistd.h>

#include <string>

#include "common/diag.h"
#include "common/rewrite.h"
#include "common/run.h"
#include "velm/core/error.h"
#include "velm/core/file.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

namespace {

constexpr char kNetwork[] = "/etc/sysconfig/network";
constexpr char kHostnameFile[] = "/etc/hostname";

bool has_content(const char *path) {
    char line[128] = "";
    return VLIBCFileGetLine(path, "", line, sizeof(line), 0) > 1;
}

}  // namespace

// The host name moves from the network settings into "/etc/hostname" and
// is applied. Once moved, the settings no longer hold it and the file does:
// that is a finished conversion, not a failure.
extern "C" int UpdateHostnameFile(void) {
    char name[128] = "";
    if (VLIBCFileGetKeyValue(kNetwork, "HOSTNAME", name, sizeof(name), 0) <= 0 || !name[0]) {
        if (has_content(kHostnameFile)) {
            VELM_LOG(LOG_INFO, "%s already holds the host name", kHostnameFile);
            return 0;
        }
        VELM_LOG(LOG_ERR, "failed to get HOSTNAME from %s" VELM_ERR_FMT, kNetwork, VELM_ERR_ARGS);
        return -1;
    }
    velm::Rewrite::Options options;
    options.mode = 0644;
    options.source = kVelmSourceName;
    if (velm::Rewrite::replace(kHostnameFile, std::string(name) + "\n", velm::Rewrite::Missing::DefaultOwner,
                               options) != 0) {
        VELM_LOG(LOG_ERR, "failed to write /etc/hostname [%m]");
        return -1;
    }
    if (VLIBCFileRemoveKey(kNetwork, "HOSTNAME") < 0) {
        VELM_LOG(LOG_ERR, "VLIBCFileRemoveKey failed" VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    velm::RunResult r = velm::run_program({"/bin/hostname", name});
    if (r.status < 0 || r.status == 255) {
        VLIBC_ERR_SET(VELMERR_EXEC);
        VELM_LOG(LOG_ERR, "failed to exec /bin/hostname %s" VELM_ERR_FMT, name, VELM_ERR_ARGS);
        return -1;
    }
    if (access("/sbin/initctl", X_OK) == 0 && access("/usr/sbin/syslog-ng", X_OK) == 0) {
        (void)velm::run_program({"/sbin/initctl", "reload", "syslog-ng"});  // the name is set already
    }
    return 0;
}
