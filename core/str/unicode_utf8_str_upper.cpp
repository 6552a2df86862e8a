/*
 * Upper-cases a UTF-8 text by way of UTF-16. A result that does not fit leaves szOut empty:
 * "STRASSE" returns 7 but needs a cbOut of 8. szOut must not be szText, since its first byte is
 * cleared before the text is read.
 */
#include <unicode/ustring.h>

#include "core/internal_strings.h"

VELM_SOURCE_NAME("unicode_utf8_str_upper");

using namespace velm::strings;

// Returns the needed length whether or not it fitted: size 0 asks for it.
int VLIBCUnicodeUTF8StrUpper(const char *szText, char *szOut, int cbOut) {
    VLIBC_REQUIRE(szText && cbOut >= 0 && (cbOut == 0 || szOut), -1);
    if (cbOut > 0) szOut[0] = '\0';
    if (!*szText) return 0;

    std::u16string upper;
    if (int err = utf8_to_upper_utf16(szText, upper)) return VLIBC_FAIL(err);
    std::string utf8;
    try {
        // One UTF-16 unit takes at most 3 UTF-8 bytes; the extra byte is for the terminator.
        utf8.resize(upper.size() * 3 + 1);
    } catch (const std::bad_alloc &) {
        return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    }
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = 0;
    u_strToUTF8(utf8.data(), static_cast<int32_t>(utf8.size()), &n, upper.data(), static_cast<int32_t>(upper.size()),
                &status);
    if (U_FAILURE(status)) return VLIBC_FAIL(VELMERR_UNKNOWN);
    if (cbOut > 0 && n < cbOut) std::memcpy(szOut, utf8.data(), static_cast<size_t>(n) + 1);
    return n;
}
