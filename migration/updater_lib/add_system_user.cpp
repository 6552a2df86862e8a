#include <unistd.h>

#include "common/diag.h"
#include "step_helpers.h"
#include "velm/core/proc.h"

VELM_SOURCE_NAME("updater_lib");

namespace velm::migration {

int add_system_user(const char *name, int uid, int gid, const char *home, const char *shell) {
    char script[sizeof kAddUserScript + 1];
    if (WriteAddUserScript(name, uid, gid, home, shell, script, sizeof script) != 0) {
        VELM_LOG(LOG_ERR, "failed to create script for adding system user [%m]" VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    int ret = -1;
    // The script ends with status 1 when an account file could not be
    // changed (the file is then as it was): the account is not there.
    if (access(script, F_OK) == 0 && VLIBCExecWait("/bin/sh", script, nullptr) == 0) {
        ret = 0;
    } else {
        VELM_LOG(LOG_ERR, "failed to create system user [%m]" VELM_ERR_FMT, VELM_ERR_ARGS);
    }
    unlink(script);
    return ret;
}

}  // namespace velm::migration
