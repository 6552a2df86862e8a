/*
 * Gathers the settings of a syslog client and of a syslog server package in one folder under /etc,
 * then clears leftovers and uninstalls the package. The client and server halves are independent:
 * a failed client move is logged and the server half still runs. The step's result depends on the
 * two moves alone, so a failed clean-up or uninstall is logged but does not fail it.
 */
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "common/diag.h"
#include "common/run.h"
#include "step_helpers.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

namespace {

constexpr char kDir[] = "/etc/velmsyslog";
constexpr char kPackage[] = "/var/packages/Tallybrook";

bool present(const std::string &path) {
    // lstat does not follow links, so a symbolic link counts as present even when its target is
    // missing.
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool make_dir() {
    // The mode applies only when the folder is created here; one that exists already keeps its own
    // permissions.
    if (mkdir(kDir, 0700) == 0 || errno == EEXIST) return true;
    VELM_LOG(LOG_ERR, "failed to mkdir /etc/velmsyslog [%m]");
    return false;
}

bool move(const std::string &from, const std::string &to) {
    if (velm::migration::move_path(from.c_str(), to.c_str()) == 0) return true;
    VELM_LOG(LOG_ERR, "failed to move %s", from.c_str());
    return false;
}

// The client's settings move into the folder; done when only the new file
// is there, nothing to do when neither is.
bool move_client() {
    const bool old_file = present("/etc/velmsyslog.conf");
    if (!old_file) {
        if (!present("/etc/velmsyslog/client.conf")) VELM_LOG(LOG_INFO, "no syslog client settings to move");
        return true;
    }
    return make_dir() && move("/etc/velmsyslog.conf", "/etc/velmsyslog/client.conf");
}

bool move_server() {
    const std::string etc = std::string(kPackage) + "/etc/";
    if (!present(etc + "setting.conf") && present("/etc/velmsyslog/server.conf")) return true;
    if (!make_dir()) return false;
    for (const char *name : {"setting.conf", "notify.conf", "notify.filter"}) {
        // Only setting.conf changes its name: it becomes /etc/velmsyslog/server.conf, while
        // notify.conf and notify.filter keep theirs.
        const std::string target = std::string(kDir) + "/" + (std::string(name) == "setting.conf" ? "server.conf" : name);
        if (!move(etc + name, target)) return false;
    }
    return true;
}

}  // namespace

// The syslog client's and the syslog server package's settings move into
// "/etc/velmsyslog", and the package goes.
extern "C" int UpdateSyslogConf(void) {
    const bool client = move_client();
    if (!client) VELM_LOG(LOG_ERR, "failed to update Syslog Client");
    (void)velm::run_program({"/bin/rm", "-rf", "/usr/velm/etc/velmsyslog/system.conf",
                             "/usr/velm/etc/velmsyslog/client", "/usr/velm/etc/velmsyslog/syslog.d",
                             "/etc/syslog-ng/patterndb.d/velmsyslogclient.conf"});  // leftovers

    // Looked up once, before anything touches the package, so that the move and the uninstall
    // below act on the same answer.
    const bool package = present(kPackage);
    // This has to run before the uninstall, since the files it moves lie in the package's own etc
    // folder. Without the package there is nothing to move and the server half counts as done.
    const bool server = !package || move_server();
    if (!velm::run_program({"/bin/rm", "-rf", "/usr/velm/etc/velmtallybrook"}).ok()) {
        // The error code is set before the log call, so that VELM_ERR_ARGS reports this failure.
        VLIBC_ERR_SET(VELMERR_EXEC);
        VELM_LOG(LOG_ERR, "failed to rm (%s)" VELM_ERR_FMT, "/usr/velm/etc/velmtallybrook", VELM_ERR_ARGS);
        VELM_LOG(LOG_ERR, "failed to remove Syslog Server obsolete files");
    }
    if (!package) {
        VELM_LOG(LOG_INFO, "Syslog Server package not installed, nothing to uninstall");
    } else if (!velm::run_program({"/usr/velm/bin/velmpkg", "uninstall", "Tallybrook"}).ok()) {
        VLIBC_ERR_SET(VELMERR_EXEC);
        VELM_LOG(LOG_ERR, "failed to unistall package (Syslog Server)" VELM_ERR_FMT, VELM_ERR_ARGS);
        VELM_LOG(LOG_ERR, "failed to uninstall Syslog Server package");
    }
    if (!server) VELM_LOG(LOG_ERR, "failed to update Syslog Server");
    return client && server ? 0 : -1;
}
