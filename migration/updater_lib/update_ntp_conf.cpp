#include <syslog.h>
#include <unistd.h>

#include <cstdio>

#include "common/diag.h"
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

// The server line to keep, marked as preferred. false when a line could not
// be read: the servers then stay as they are rather than being replaced.
bool prefer_line(char (&line)[128]) {
    int found = VLIBCFileGetLine(kNtpConf, "prefer", line, sizeof line, 0);
    if (found < 0) {
        VELM_LOG(LOG_ERR, "Failed to get prefer line in /etc/ntp.conf." VELM_ERR_FMT, VELM_ERR_ARGS);
        return false;
    }
    if (found > 0) return true;
    char server[sizeof line - 7];  // room for " prefer"
    found = VLIBCFileGetLine(kNtpConf, "server", server, sizeof server, 0);
    if (found < 0) {
        VELM_LOG(LOG_ERR, "Failed to get server line in /etc/ntp.conf." VELM_ERR_FMT, VELM_ERR_ARGS);
        return false;
    }
    std::snprintf(line, sizeof line, "%s prefer", found > 0 ? server : "server 127.127.1.0");
    return true;
}

}  // namespace

// ntpdate is no longer run from the crontab and the daemon keeps one
// preferred server.
extern "C" int UpdateNtpConf(void) {
    if (VELMUpdateCrontab("/usr/sbin/ntpdate", nullptr, 0) != 0)
        VELM_LOG(LOG_ERR, "Failed to remove ntpdate in /etc/crontab." VELM_ERR_FMT, VELM_ERR_ARGS);
    if (VLIBCFileIsRegular(kNtpConf) != 1) return 0;
    if (VELMTimeUpdateConf("logfile", nullptr) != 0)
        VELM_LOG(LOG_ERR, "Failed to remove logfile in /etc/ntp.conf." VELM_ERR_FMT, VELM_ERR_ARGS);
    if (VELMTimeUpdateConf("fudge", nullptr) != 0)
        VELM_LOG(LOG_ERR, "Failed to remove fudge in /etc/ntp.conf." VELM_ERR_FMT, VELM_ERR_ARGS);
    if (VELMTimeUpdateConf("driftfile", nullptr) != 0)
        VELM_LOG(LOG_ERR, "Failed to remove driftfile in /etc/ntp.conf." VELM_ERR_FMT, VELM_ERR_ARGS);

    char prefer[128] = "";
    if (prefer_line(prefer)) {
        char probe[4096];
        for (int i = 0; i < kMaxServerLines && VLIBCFileGetLine(kNtpConf, "server", probe, sizeof probe, 0) > 0;
             ++i) {
            if (VELMTimeUpdateConf("server", nullptr) != 0) {
                VELM_LOG(LOG_ERR, "Failed to remove server line in /etc/ntp.conf." VELM_ERR_FMT, VELM_ERR_ARGS);
                break;
            }
        }
        if (VELMTimeUpdateConf("prefer", prefer) != 0)
            VELM_LOG(LOG_ERR, "Failed to insert prefer server in /etc/ntp.conf." VELM_ERR_FMT, VELM_ERR_ARGS);
    }

    if (VELMTimeUpdateConf("includefile /etc/ntp.conf.pool", nullptr) == 0)
        unlink("/etc/ntp.conf.pool");
    else
        VELM_LOG(LOG_ERR, "Failed to remove includefile /etc/ntp.conf.pool");
    return 0;
}
