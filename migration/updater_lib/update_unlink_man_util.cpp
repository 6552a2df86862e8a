/*
 * Deletes one settings file, counting an already missing one as success so the step can be
 * repeated, and logs the result either way.
 */
#include <unistd.h>

#include <cerrno>

#include "common/diag.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

extern "C" int UpdateUnlinkManUtil(void) {
    constexpr char kPath[] = "/usr/velm/etc/manutil.conf";
    int ret = 0;
    if (unlink(kPath) != 0 && errno != ENOENT) {
        VELM_LOG(LOG_ERR, "Failed to update [%s], errno=%m", kPath);
        ret = -1;
    }
    VELM_LOG(LOG_ERR, "%s, err: %d", __func__, ret);
    return ret;
}
