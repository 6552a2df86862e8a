/*
 * Trims blanks from both ends of a text, then removes one pair of enclosing double quotes, in
 * place or into szOut, and returns the new length.
 */
#include "core/internal_strings.h"

VELM_SOURCE_NAME("str_trim_space");

namespace {
bool is_blank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
}  // namespace

int VLIBCStrTrimSpace(const char *szText, char *szOut) {
    VLIBC_REQUIRE(szText, -1);
    size_t len = std::strlen(szText);
    // Writing ahead of the text would overwrite what is still to be read.
    VLIBC_REQUIRE(!szOut || szOut <= szText || szOut > szText + len, -1);

    size_t begin = 0, end = len;
    while (begin < end && is_blank(szText[begin])) ++begin;
    while (end > begin && is_blank(szText[end - 1])) --end;
    // Blanks inside the quotes are kept. At least two characters are required so that a lone quote
    // is not taken for both ends.
    if (end - begin >= 2 && szText[begin] == '"' && szText[end - 1] == '"') {
        ++begin;
        --end;
    }
    char *out = szOut ? szOut : const_cast<char *>(szText);
    std::memmove(out, szText + begin, end - begin);
    out[end - begin] = '\0';
    return static_cast<int>(end - begin);
}
