/*
 * Undoes the colon escaping of a path list entry: "a;,b;;c" becomes "a:b;c" and 5 is returned.
 */
#include "core/internal_strings.h"

VELM_SOURCE_NAME("str_decode_colon");

// Stored path lists write ":" as ";," and ";" as ";;".
int VLIBCStrDecodeColon(const char *szText, char *szOut, int cbOut) {
    VLIBC_REQUIRE(szText && szOut && szOut != szText, -1);
    size_t len = std::strlen(szText);
    if (cbOut < 0 || static_cast<size_t>(cbOut) <= len) return VLIBC_FAIL(VELMERR_BUFFER_SMALL);
    size_t o = 0;
    for (size_t i = 0; i < len; ++i) {
        char c = szText[i];
        if (c == ';') {
            char next = szText[i + 1];
            // Any other byte after ';', the terminator included, ends the output there, still as a
            // success.
            if (next != ',' && next != ';') break;
            c = next == ',' ? ':' : ';';
            ++i;
        }
        szOut[o++] = c;
    }
    szOut[o] = '\0';
    return static_cast<int>(o);
}
