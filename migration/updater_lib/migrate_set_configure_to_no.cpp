#include <sys/stat.h>

#include "common/diag.h"
#include "velm/core/conf.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

namespace {
bool is_regular(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}
}  // namespace

// A system that was never installed through the web or the installer tool
// must go through its first configuration.
extern "C" int MigrateSetConfigureToNo(void) {
    constexpr char kStep[] = "MigrateSetConfigureToNo";
    if (is_regular("/.WEBINST_OK") || is_regular("/.GRINST_OK")) return 0;
    if (VLIBCConfInfoSetKeyValue("configured", "no") != 0) {
        VELM_LOG(LOG_ERR, "[%s] Failed to set 'configured' of /etc/velminfo.conf to no", kStep);
        return -1;
    }
    VELM_LOG(LOG_ERR, "[%s] Success to set 'configured' of /etc/velminfo.conf to no", kStep);
    return 0;
}
