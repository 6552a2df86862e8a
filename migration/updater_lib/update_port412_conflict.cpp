#include <cstring>
#include <string>

#include "common/diag.h"
#include "common/run.h"
#include "setting_files.h"
#include "step_helpers.h"
#include "velm/core/conf.h"
#include "velm/core/file.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

// Port 412 is taken by the appliance itself; settings a former build left
// there go back to their defaults, and the administrators are told.
extern "C" int ResetConflictPort(const char *szLabel, const char *szKey, const char *szDefault) {
    char value[1024];
    if (VLIBCFileGetKeyValue(velm::migration::kSettings, szKey, value, sizeof value, 0) <= 0 || std::strcmp(value, "412") != 0) {
        return 0;
    }
    if (VLIBCConfInfoSetKeyValue(szKey, szDefault) != 0) {
        VELM_LOG(LOG_ERR, "failed to reset %s [%m]" VELM_ERR_FMT, szKey, VELM_ERR_ARGS);
        return -1;
    }
    VELM_LOG(LOG_ERR, "%s conflict: reset to %s [%m]" VELM_ERR_FMT, szKey, szDefault, VELM_ERR_ARGS);
    const std::string message = std::string(szLabel) + "'s port 412 conflict, reset to " + szDefault + ".";
    // The notice is a courtesy: the port is reset either way.
    (void)velm::run_program({"/usr/velm/bin/velmqrvnotify", "@administrators", "qrvnotify:system_event", message});
    return 0;
}

extern "C" int UpdatePort412Conflict(void) {
    struct Row {
        const char *label, *key, *port;
    };
    // "0" for httpsport means that no extra HTTPS port is configured.
    constexpr Row kRows[] = {
        {"QRV", "admin_port", "5000"}, {"QRV", "secure_admin_port", "5001"}, {"HTTP", "httpport", "80"},
        {"HTTPS", "httpsport", "0"},   {"FTP", "ftpport", "21"},            {"SFTP", "sftpPort", "22"},
        {"Syslog", "syslogport", "514"},
    };
    // A port left at 412 fails the step; the next run resets only what is
    // still 412.
    int result = 0;
    for (const Row &row : kRows)
        if (ResetConflictPort(row.label, row.key, row.port) != 0) result = -1;
    return result;
}
