#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/diag.h"
#include "common/rewrite.h"
#include "step_helpers.h"
#include "velm/core/error.h"
#include "velm/core/file.h"
#include "velm/migration.h"
#include "velm/scheduler/schedule.h"
#include "velm/services/time.h"

VELM_SOURCE_NAME("updater_lib");

namespace {

constexpr char kNtpConf[] = "/etc/ntp.conf";
// Bounds the deleting in case a line keeps matching after its removal.
constexpr int kMaxServerLines = 4096;

// A file last written on another system ends its lines in CR LF; the CR
// stays on a line read back, and the line writer refuses it.
void drop_cr(char *line) {
    size_t n = std::strlen(line);
    while (n > 0 && line[n - 1] == '\r') line[--n] = '\0';
}

// The server line to keep, marked as preferred. false when a line could not
// be read.
bool prefer_line(char (&line)[128]) {
    int found = VLIBCFileGetLine(kNtpConf, "prefer", line, sizeof line, 0);
    if (found < 0) {
        VELM_LOG(LOG_ERR, "Failed to get prefer line in /etc/ntp.conf." VELM_ERR_FMT, VELM_ERR_ARGS);
        return false;
    }
    if (found > 0) {
        drop_cr(line);
        return true;
    }
    char server[sizeof line - 7];  // room for " prefer"
    found = VLIBCFileGetLine(kNtpConf, "server", server, sizeof server, 0);
    if (found < 0) {
        VELM_LOG(LOG_ERR, "Failed to get server line in /etc/ntp.conf." VELM_ERR_FMT, VELM_ERR_ARGS);
        return false;
    }
    if (found > 0) drop_cr(server);
    std::snprintf(line, sizeof line, "%s prefer", found > 0 ? server : "server 127.127.1.0");
    return true;
}

// Every server line goes, then the preferred one is written: true when both
// were done.
bool replace_servers(const char *prefer) {
    char probe[4096];
    for (int i = 0; i < kMaxServerLines && VLIBCFileGetLine(kNtpConf, "server", probe, sizeof probe, 0) > 0; ++i) {
        if (VELMTimeUpdateConf("server", nullptr) != 0) {
            VELM_LOG(LOG_ERR, "Failed to remove server line in /etc/ntp.conf." VELM_ERR_FMT, VELM_ERR_ARGS);
            return false;
        }
    }
    if (VELMTimeUpdateConf("prefer", prefer) != 0) {
        VELM_LOG(LOG_ERR, "Failed to insert prefer server in /etc/ntp.conf." VELM_ERR_FMT, VELM_ERR_ARGS);
        return false;
    }
    return true;
}

}  // namespace

// ntpdate is no longer run from the crontab and the daemon keeps one
// preferred server. The configuration is edited line by line; when the
// preferred server cannot be put in place, the file as it was comes back,
// so the daemon never ends up without servers.
extern "C" int UpdateNtpConf(void) {
    if (VELMUpdateCrontab("/usr/sbin/ntpdate", nullptr, 0) != 0)
        VELM_LOG(LOG_ERR, "Failed to remove ntpdate in /etc/crontab." VELM_ERR_FMT, VELM_ERR_ARGS);
    if (VLIBCFileIsRegular(kNtpConf) != 1) return 0;
    std::string before;
    if (!velm::migration::read_whole(kNtpConf, before)) {
        VELM_LOG(LOG_ERR, "Failed to read /etc/ntp.conf [%m]");
        return VLIBC_FAIL(VELMERR_READ);
    }
    if (VELMTimeUpdateConf("logfile", nullptr) != 0)
        VELM_LOG(LOG_ERR, "Failed to remove logfile in /etc/ntp.conf." VELM_ERR_FMT, VELM_ERR_ARGS);
    if (VELMTimeUpdateConf("fudge", nullptr) != 0)
        VELM_LOG(LOG_ERR, "Failed to remove fudge in /etc/ntp.conf." VELM_ERR_FMT, VELM_ERR_ARGS);
    if (VELMTimeUpdateConf("driftfile", nullptr) != 0)
        VELM_LOG(LOG_ERR, "Failed to remove driftfile in /etc/ntp.conf." VELM_ERR_FMT, VELM_ERR_ARGS);

    char prefer[128] = "";
    if (!prefer_line(prefer) || !replace_servers(prefer)) {
        velm::Rewrite::Options options;
        options.source = kVelmSourceName;
        if (velm::Rewrite::replace(kNtpConf, before, velm::Rewrite::Missing::Fail, options) != 0)
            VELM_LOG(LOG_ERR, "Failed to put back /etc/ntp.conf." VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }

    if (VELMTimeUpdateConf("includefile /etc/ntp.conf.pool", nullptr) == 0)
        unlink("/etc/ntp.conf.pool");
    else
        VELM_LOG(LOG_ERR, "Failed to remove includefile /etc/ntp.conf.pool");
    return 0;
}
