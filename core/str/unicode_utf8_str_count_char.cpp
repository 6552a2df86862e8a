/*
 * Counts the code points of a UTF-8 text by converting it to UTF-16; malformed input gives -1.
 */
#include <unicode/ustring.h>

#include <string>

#include "core/internal_strings.h"

VELM_SOURCE_NAME("unicode_utf8_str_count_char");

int VLIBCUnicodeUTF8StrCountChar(const char *szText) {
    VLIBC_REQUIRE(szText, -1);
    size_t len = std::strlen(szText);
    VLIBC_REQUIRE(len < INT32_MAX / 2, -1);
    std::u16string utf16;
    try {
        utf16.resize(len + 1);
    } catch (const std::bad_alloc &) {
        return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    }
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = 0;
    u_strFromUTF8(utf16.data(), static_cast<int32_t>(utf16.size()), &n, szText, static_cast<int32_t>(len), &err);
    if (U_FAILURE(err)) return VLIBC_FAIL(VELMERR_UNKNOWN);
    // A surrogate pair counts as one: "a" plus a 4-byte character is 3 units but gives 2.
    return u_countChar32(utf16.data(), n);
}
