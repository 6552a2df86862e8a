// Replacing the first occurrence of a text, and removing it.
#include "core/internal_strings.h"

VELM_SOURCE_NAME("str_replace");

// Returns 1 after a replacement, 0 when szFind does not occur (szOut is then left unwritten) and
// -1 on error. A null szOut edits szText in place, and cbOut is then the capacity of szText.
int VLIBCStrReplace(const char *szText, const char *szFind, const char *szReplace, char *szOut, int cbOut) {
    VLIBC_REQUIRE(szText && szFind && szReplace, -1);
    size_t text_len = std::strlen(szText), find_len = std::strlen(szFind), repl_len = std::strlen(szReplace);
    long long need =
        static_cast<long long>(text_len) + static_cast<long long>(repl_len) - static_cast<long long>(find_len) + 1;
    // Checked before the search, so a small buffer fails even without a match. "abcabc" with "bc"
    // replaced by "XYZ" needs 6 + 3 - 2 + 1 = 8.
    if (cbOut < need) return VLIBC_FAIL(VELMERR_BUFFER_SMALL);
    const char *hit = std::strstr(szText, szFind);
    if (!hit) return 0;
    size_t prefix = static_cast<size_t>(hit - szText);
    const char *rest = hit + find_len;
    size_t rest_len = text_len - prefix - find_len;
    if (szOut && szOut != szText) {
        std::memmove(szOut, szText, prefix);
        std::memmove(szOut + prefix, szReplace, repl_len);
        std::memmove(szOut + prefix + repl_len, rest, rest_len + 1);
    } else {
        char *text = const_cast<char *>(szText);
        // The tail moves first: a longer replacement would overwrite its start.
        std::memmove(text + prefix + repl_len, rest, rest_len + 1);
        std::memmove(text + prefix, szReplace, repl_len);
    }
    return 1;
}

int VLIBCStrRemoveFirst(const char *szText, const char *szFind, char *szOut, int cbOut) {
    return VLIBCStrReplace(szText, szFind, "", szOut, cbOut);
}
