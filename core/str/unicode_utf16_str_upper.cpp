/*
 * Upper-cases a terminated UTF-16 text into the caller's heap buffer, enlarging it when needed,
 * and returns the length without the terminator. wszText must not lie in *ppBuf, which realloc may
 * move.
 */
#include <unicode/ustring.h>

#include <cstdlib>

#include "core/internal_strings.h"

VELM_SOURCE_NAME("unicode_utf16_str_upper");

int VLIBCUnicodeUTF16StrUpper(const uint16_t *wszText, uint16_t **ppBuf, int cchBuf) {
    VLIBC_REQUIRE(wszText && ppBuf && *ppBuf && cchBuf > 0, -1);
    const char *locale = "";
    VLIBCUnicodeGetLocale(nullptr, &locale);
    auto *src = reinterpret_cast<const UChar *>(wszText);
    for (;;) {
        UErrorCode err = U_ZERO_ERROR;
        int32_t n = u_strToUpper(reinterpret_cast<UChar *>(*ppBuf), cchBuf, src, -1, locale, &err);
        // A text that fits without its terminator also counts as too long: 7 units in a buffer of
        // 7 give the warning, and the retry has 8.
        if (err == U_BUFFER_OVERFLOW_ERROR || err == U_STRING_NOT_TERMINATED_WARNING) {
            // The caller's buffer stays valid when the reallocation fails.
            auto *grown = static_cast<uint16_t *>(std::realloc(*ppBuf, (static_cast<size_t>(n) + 1) * sizeof(uint16_t)));
            if (!grown) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
            *ppBuf = grown;
            cchBuf = n + 1;
            continue;
        }
        if (U_FAILURE(err)) return VLIBC_FAIL(VELMERR_UNKNOWN);
        return n;
    }
}
