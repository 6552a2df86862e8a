/*
 * Removes an old php.ini; a file that is already gone is no error, so running the step again still
 * returns 0.
 */
#include <unistd.h>

#include <cerrno>

#include "common/diag.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

extern "C" int UpdateUnlinkOldPHPConf(void) {
    int ret = 0;
    if (unlink("/usr/velm/etc/php.ini") != 0 && errno != ENOENT) {
        VELM_LOG(LOG_ERR, "Failed to remove /usr/velm/etc/php.ini, errno=(%m)");
        ret = -1;
    }
    VELM_LOG(LOG_ERR, "%s, err: %d", __func__, ret);
    return ret;
}
