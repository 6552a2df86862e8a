/*
 * Lower-cases a text byte by byte through tolower, into szOut or, when that is null, over szText
 * itself, which must then be writable; cbOut is checked only for szOut.
 */
#include <cctype>

#include "core/internal_strings.h"

VELM_SOURCE_NAME("str_case_lower");

char *VLIBCStrCaseLower(const char *szText, int /*reserved*/, char *szOut, int cbOut) {
    VLIBC_REQUIRE(szText, nullptr);
    size_t len = std::strlen(szText);
    if (szOut && (cbOut < 0 || static_cast<size_t>(cbOut) < len + 1)) {
        VLIBC_ERR_SET(VELMERR_BUFFER_SMALL);
        return nullptr;
    }
    char *out = szOut ? szOut : const_cast<char *>(szText);
    for (size_t i = 0; i <= len; ++i) out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(szText[i])));
    return out;
}
