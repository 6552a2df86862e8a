/*
 * Moves virtual host files and folders to /etc/httpd and then shortens the include paths in some
 * of them. When none of the sources exists the step ends early with success, and the first failed
 * move ends it with an error.
 */
#include <unistd.h>

#include <cstdio>

#include "common/diag.h"
#include "step_helpers.h"
#include "velm/core/proc.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

// User virtual hosts move under /etc/httpd.
extern "C" int UpdateUserVhostConf(void) {
    if (VLIBCExecWait("/bin/mkdir", "-p", "/etc/httpd", nullptr) != 0) {
        VELM_LOG(LOG_ERR, "failed to mkdir /etc/httpd [%m]" VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    // The order matters: the sites-enabled-user folder moves before the two files whose targets
    // lie inside it.
    static const char *const kMoves[][2] = {
        {"/usr/velm/etc/sites-available", "/etc/httpd/sites-enabled"},
        {"/usr/velm/etc/sites-enabled-user", "/etc/httpd/sites-enabled-user"},
        {"/usr/velm/etc/httpd-vhost.conf-user", "/etc/httpd/sites-enabled-user/httpd-vhost.conf-user"},
        {"/usr/velm/etc/httpd-ssl-vhost.conf-user", "/etc/httpd/sites-enabled-user/httpd-ssl-vhost.conf-user"},
    };
    bool any = false;
    for (const auto &move : kMoves) any = any || access(move[0], F_OK) == 0;
    if (!any) return 0;
    for (const auto &move : kMoves) {
        if (velm::migration::move_path(move[0], move[1]) != 0) {
            VELM_LOG(LOG_ERR, "failed to move %s [%m]", move[0]);
            return -1;
        }
    }
    // Strips the prefix wherever it occurs, so /usr/velm/apache/conf/x becomes conf/x. Commas
    // delimit the sed expression because the path itself contains slashes.
    if (velm::migration::run_command_line(
            "/bin/sed -i s,/usr/velm/apache/,,g /etc/httpd/sites-enabled/VELM.KWX.*.alt_port*.conf") < 0) {
        VELM_LOG(LOG_ERR, "failed to correct legacy HTTPd include path [%m]");
        return -1;
    }
    return 0;
}
