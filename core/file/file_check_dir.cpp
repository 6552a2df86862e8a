/*
 * Tells whether an absolute path other than "/" itself names a directory; stat follows symbolic
 * links, so a link to one counts.
 */
#include <sys/stat.h>

#include "common/diag.h"
#include "velm/core/file.h"

VELM_SOURCE_NAME("file_check_dir");

extern "C" int VLIBCFileCheckDir(const char *szPath) {
    if (!szPath || szPath[0] != '/' || szPath[1] == '\0') {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        VELM_LOG(LOG_ERR, "Parameters error. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return 0;
    }
    struct stat st;
    return stat(szPath, &st) == 0 && S_ISDIR(st.st_mode);
}
