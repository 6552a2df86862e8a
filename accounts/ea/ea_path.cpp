/*
 * Builds the path under which one named stream of a file is kept, or hands over to VELMEAAdPath in
 * AppleDouble mode. Bad arguments are refused first, then an early length estimate is checked, and
 * copy_out makes the final check on the finished text.
 */
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "accounts/ea/internal.h"
#include "common/diag.h"
#include "velm/accounts/ea.h"

VELM_SOURCE_NAME("ea_path");

namespace {

// A stream names one entry inside the "@attrdir" folder, never a way out.
bool stream_is_safe(std::string_view stream) {
    return stream.find('/') == std::string_view::npos && stream != "." && stream != "..";
}

}  // namespace

extern "C" int VELMEAPath(const int *pKind, const char *szPath, const char *szStream, char *szBuf, int cbBuf,
                          int mode) {
    if (!szPath || !szStream || !szBuf || cbBuf <= 0 ||
        (mode != VELM_EA_MODE_ATTRDIR && mode != VELM_EA_MODE_APPLEDOUBLE)) {
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    // The stream name must be non-null even here, though it is not used.
    if (mode == VELM_EA_MODE_APPLEDOUBLE) return VELMEAAdPath(szPath, szBuf, cbBuf);
    if (!stream_is_safe(szStream)) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    const bool flat = pKind && *pKind == VELM_EA_KIND_FLAT;
    const std::string_view path = velm::ea::without_trailing_slash(szPath);
    if (path.empty()) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        errno = ENOENT;
        return -1;
    }
    // The full length is checked again once the path is formed.
    const size_t rough = path.size() + std::strlen(szStream) + 8 + (flat ? 1 : 0);
    // The estimate counts the name before shortening, so a long flat name can be refused here.
    if (rough > static_cast<size_t>(cbBuf) || rough > velm::ea::kPathMax) {
        VLIBC_ERR_SET(VELMERR_EA_PATH_TOO_LONG);
        errno = ENAMETOOLONG;
        return -1;
    }
    std::string out = velm::ea::dir_path(flat, path);
    out += '/';
    // Flat entries share one folder, so the file's name moves into the entry: "/s/f" with stream
    // "x" gives "/s/@attrdir/f@x", against "/s/@attrdir/f/x" when nested.
    if (flat) {
        out += velm::ea::shorten_name(velm::ea::last_component(path));
        out += '@';
    }
    out += szStream;
    return velm::ea::copy_out(out, szBuf, cbBuf) ? 0 : -1;
}
