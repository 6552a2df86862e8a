/*
 * Copies server-ca.crt into the ssl.intercrt folder and then deletes the source, whose absence
 * makes a later run return at once.
 */
#include <cerrno>

#include "common/diag.h"
#include "step_helpers.h"
#include "velm/core/file.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

// The intermediate certificate moves into the certificate store.
extern "C" int UpdateServerCaCert(void) {
    if (VLIBCFileIsRegular("/usr/velm/apache/conf/server-ca.crt") != 1) return 0;
    static const char *const kCommands[] = {
        "/bin/mkdir -p /usr/velm/etc/ssl/ssl.intercrt",
        "/bin/cp /usr/velm/apache/conf/server-ca.crt '/usr/velm/etc/ssl/ssl.intercrt/server-ca.crt'",
    };
    // Order matters: the folder must exist before the copy, and a failure returns before the
    // source is deleted.
    for (const char *command : kCommands) {
        if (velm::migration::run_command_line(command) != 0) {
            VELM_LOG(LOG_ERR, "%s failed.(errno:%d/%m)", command, errno);
            return -1;
        }
    }
    velm::migration::run_command_line("/bin/rm /usr/velm/apache/conf/server-ca.crt");
    return 0;
}
