/*
 * Answers with 1 or 0 whether a path, or a system call on it, concerns the index. One check takes
 * the share name out of a "/volume<n>/" path and refuses excluded shares; the other asks the
 * platform's call 413 and in mode 3 needs the share check to agree as well. Bad arguments also
 * give 0, so the error record is what tells them from a plain refusal.
 */
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/diag.h"
#include "platform/maker_call413.h"
#include "velm/accounts/index.h"

VELM_SOURCE_NAME("index_path_share_allowed");

extern "C" int VELMIndexPathShareAllowed(const char *szPath) {
    if (!szPath || !*szPath) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }
    std::string path;
    if (szPath[0] == '/') {
        path = szPath;
    } else {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) {
            VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
            return 0;
        }
        path = cwd;
    }
    // "/volume<n>/<share>[/...]"
    size_t digits = 7;
    while (digits < path.size() && path[digits] >= '0' && path[digits] <= '9') ++digits;
    // The scan starts at 7, the length of "/volume", and the prefix itself is checked here. For
    // "/volume12/photo/a" digits stops at 9 and the share is "photo"; "/volume/photo" has no
    // number and is refused.
    if (!path.starts_with("/volume") || digits == 7 || digits >= path.size() || path[digits] != '/') {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }
    const size_t start = digits + 1;
    // When no slash follows the share, the count is still huge and substr takes the rest of the
    // path.
    const std::string share = path.substr(start, path.find('/', start) - start);
    return VELMShareIsExcludedShare(share.c_str()) ? 0 : 1;
}

extern "C" int VELMIndexSyscallCheck(const char *szPath, int number, int mode) {
    // Clears an older code, so that a caller who gets 0 does not take it for this call's error.
    VLIBCErrSetCode(0);
    if (mode < 1 || mode > 3 || (mode == 3 && !szPath)) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }
    if (mode == 3) {
        // Mode 3 ignores number and asks with fixed arguments; the share is looked at once the
        // platform has agreed.
        return velm::platform::maker_call413(szPath, -1, 1) >= 1 && VELMIndexPathShareAllowed(szPath) ? 1 : 0;
    }
    return velm::platform::maker_call413(szPath, number, mode) > 0 ? 1 : 0;
}
