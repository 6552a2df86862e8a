#include <cstdio>

#include "common/diag.h"
#include "velm/core/file.h"
#include "velm/core/strlist.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

// PHP settings in user virtual hosts are no longer honoured: comment them
// out. A file that could not be edited fails the step after the others were
// done; the next run comments what is left.
extern "C" int UpdateUserVhostPhpFlags(void) {
    constexpr char kDir[] = "/etc/httpd/sites-enabled-user";
    VLIBCSzList *list = VLIBCSzListAlloc(1024);
    if (!list || VLIBCFileEnumDir(kDir, ".conf", &list, VLIBC_LINE_ENUM_FILE) < 0) {
        VELM_LOG(LOG_ERR, "List directory %s failed." VELM_ERR_FMT, kDir, VELM_ERR_ARGS);
        VLIBCSzListFree(list);
        return -1;
    }
    int result = 0;
    static const char *const kKeys[] = {"php_value", "php_flag", "php_admin_value", "php_admin_flag"};
    for (int i = 0; i < list->nItem; ++i) {
        char path[512];
        const int n = std::snprintf(path, sizeof path, "%s/%s", kDir, VLIBCSzListGet(list, i));
        if (n < 0 || n >= static_cast<int>(sizeof path)) continue;  // never a cut, wrong path
        for (const char *key : kKeys) {
            if (VLIBCFileLineComment(path, key, 0) < 0) {
                VELM_LOG(LOG_ERR, "Failed to comment %s in file %s" VELM_ERR_FMT, key, path, VELM_ERR_ARGS);
                result = -1;
            }
        }
    }
    VLIBCSzListFree(list);
    return result;
}
