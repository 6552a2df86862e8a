/*
 * Tells whether a kernel module has a directory under "/sys/module": 1 if so, 0 if not, -1 on
 * error.
 */
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "common/diag.h"
#include "velm/core/proc.h"

VELM_SOURCE_NAME("proc_module_is_load");

int VLIBCProcModuleIsLoad(const char *szModule) {
    VLIBC_ARG_NONNULL(szModule, -1);
    VLIBC_ARG_CHECK_TEXT(*szModule != '\0', "'\\0' != *szModule", -1);
    const std::string path = std::string("/sys/module/") + szModule;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        // Other stat failures leave the answer unknown, so they are errors.
        if (errno == ENOENT) {
            return 0;
        }
        return VLIBC_FAIL(VELMERR_STAT);
    }
    if (!S_ISDIR(st.st_mode)) return VLIBC_FAIL(VELMERR_NOT_DIR);
    return 1;
}
