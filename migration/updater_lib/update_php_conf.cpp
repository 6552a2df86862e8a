#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "common/diag.h"
#include "velm/core/file.h"
#include "velm/core/proc.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

namespace {

constexpr char kConfDir[] = "/etc/php/conf.d";
constexpr char kOldSettings[] = "/usr/velm/etc/php/user-setting.ini";
constexpr char kOldExtensions[] = "/usr/velm/etc/php/extension.ini";
constexpr char kSettings[] = "/etc/php/conf.d/user-settings.ini";
constexpr char kExtensions[] = "/etc/php/conf.d/extensions.ini";

// Deletes the lines of each sed address, in order; false at the first failure.
bool delete_lines(const char *file, std::initializer_list<const char *> expressions) {
    for (const char *expression : expressions) {
        if (VLIBCExecWait("/bin/sed", "-i", expression, file, nullptr) != 0) return false;
    }
    return true;
}

bool append_line(const char *file, const char *line) {
    return VLIBCFileAddLine(file, nullptr, line, VLIBC_LINE_AFTER) >= 0;
}

}  // namespace

// The PHP settings and extension lists move to the newer PHP's place and
// forms: APC becomes OPcache and APCu. Both new files are made afresh from
// the old ones on every run, and the old settings file is removed last: its
// absence (with the old extension list still there) is what "done before"
// looks for, so a run that failed part-way leaves the old files as they
// were and the next run does the whole conversion again.
extern "C" int UpdatePhpConf(void) {
    if (VLIBCExecWait("/bin/mkdir", "-p", kConfDir, nullptr) != 0) {
        VELM_LOG(LOG_ERR, "failed to mkdir %s [%m]" VELM_ERR_FMT, kConfDir, VELM_ERR_ARGS);
        return -1;
    }
    if (access(kOldSettings, F_OK) != 0 && access(kOldExtensions, F_OK) == 0) return 0;  // done before
    // -p: the settings keep the owner and mode the move gave them before.
    if (VLIBCExecWait("/bin/cp", "-p", "-f", kOldSettings, kSettings, nullptr) != 0) {
        VELM_LOG(LOG_ERR, "failed to move %s [%m]", kOldSettings);
        return -1;
    }
    if (VLIBCExecWait("/bin/cp", "-f", kOldExtensions, kExtensions, nullptr) != 0) {
        VELM_LOG(LOG_ERR, "failed to copy %s [%m]" VELM_ERR_FMT, kExtensions, VELM_ERR_ARGS);
        return -1;
    }
    if (!delete_lines(kSettings, {"/register_globals/d", "/safe_mode_exec_dir/d"})) return -1;

    char value[128];
    if (VLIBCFileGetKeyValue(kSettings, "apc.enabled", value, sizeof value, 0) <= 0) {
        VELM_LOG(LOG_ERR, "failed to get %s [%m]" VELM_ERR_FMT, "apc.enabled", VELM_ERR_ARGS);
        return -1;
    }
    const int enabled = std::atoi(value);
    for (const char *key : {"opcache.enable", "opcache.enable_cli"}) {
        char line[128];
        std::snprintf(line, sizeof line, "%s = %d", key, enabled);
        if (!append_line(kSettings, line)) {
            VELM_LOG(LOG_ERR, "failed to set %s [%m]" VELM_ERR_FMT, key, VELM_ERR_ARGS);
            return -1;
        }
    }

    if (!delete_lines(kExtensions, {"/apc.so/d", "/eaccelerator.so/d", "/intl.so/d", "/mbstring.so/d", "/mysql/d"})) {
        return -1;
    }
    if (!append_line(kExtensions, "extension = apcu.so") || !append_line(kExtensions, "extension = bz2.so")) {
        VELM_LOG(LOG_ERR, "failed to add apcu.so and bz2.so [%m]" VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    if (unlink(kOldSettings) != 0) {
        VELM_LOG(LOG_ERR, "failed to move %s [%m]", kOldSettings);
        return -1;
    }
    return 0;
}
