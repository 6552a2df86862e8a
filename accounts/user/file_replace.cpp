#include <sys/stat.h>

#include <cerrno>

#include "common/diag.h"
#include "common/rewrite.h"
#include "internal.h"

VELM_SOURCE_NAME("file_replace");

// The file was built by name (the database library makes its own files):
// it is taken over as a scratch file, given its mode through the opened
// file and renamed into place, or removed.
int VELMFileReplace(const char *szTarget, const char *szFilename, mode_t mode) {
    VLIBC_ARG_NONNULL(szTarget, -1);
    VLIBC_ARG_NONNULL(szFilename, -1);
    velm::TempFile file;
    if (!file.adopt(szFilename) || fchmod(file.fd(), mode) != 0) {
        const int err = errno;
        VELM_LOG(LOG_ERR, "chmod(%s) failed (errno=%m)", szFilename);
        return VLIBC_FAIL(err == ENOENT || err == ENOTDIR ? VELMERR_NOT_EXIST : VELMERR_ACCESS);
    }
    if (!file.rename_to(szTarget)) {
        const int err = errno;
        VELM_LOG(LOG_ERR, "rename(%s) failed (errno=%m)", szFilename);
        return VLIBC_FAIL(err == EACCES ? VELMERR_ACCESS : VELMERR_RENAME);
    }
    return 0;
}
