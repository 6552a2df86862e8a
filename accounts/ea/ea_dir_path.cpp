/*
 * Writes the "@attrdir" path for a file or folder into the caller's buffer: "/v/s/f" gives
 * "/v/s/@attrdir/f", or just "/v/s/@attrdir" when flat.
 */
#include <cerrno>
#include <string_view>

#include "accounts/ea/internal.h"
#include "common/diag.h"
#include "velm/accounts/ea.h"

VELM_SOURCE_NAME("ea_dir_path");

extern "C" int VELMEADirPath(const int *pKind, const char *szPath, char *szBuf, int cbBuf) {
    if (!szPath || !*szPath) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        errno = ENOENT;
        return -1;
    }
    VLIBC_ARG_NONNULL(szBuf, -1);
    VLIBC_ARG_CHECK(cbBuf > 0, -1);
    const std::string_view path = velm::ea::without_trailing_slash(szPath);
    // A null kind selects the nested form.
    const bool flat = pKind && *pKind == VELM_EA_KIND_FLAT;
    return velm::ea::copy_out(velm::ea::dir_path(flat, path), szBuf, cbBuf) ? 0 : -1;
}
