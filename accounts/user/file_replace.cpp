#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "common/diag.h"
#include "internal.h"

VELM_SOURCE_NAME("file_replace");

int VELMFileReplace(const char *szTarget, const char *szFilename, mode_t mode) {
    VLIBC_ARG_NONNULL(szTarget, -1);
    VLIBC_ARG_NONNULL(szFilename, -1);
    if (chmod(szFilename, mode) != 0) {
        const int err = errno;
        VELM_LOG(LOG_ERR, "chmod(%s) failed (errno=%m)", szFilename);
        return VLIBC_FAIL(err == ENOENT || err == ENOTDIR ? VELMERR_NOT_EXIST : VELMERR_ACCESS);
    }
    if (rename(szFilename, szTarget) != 0) {
        const int err = errno;
        VELM_LOG(LOG_ERR, "rename(%s) failed (errno=%m)", szFilename);
        return VLIBC_FAIL(err == EACCES ? VELMERR_ACCESS : VELMERR_RENAME);
    }
    return 0;
}
