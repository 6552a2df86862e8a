// Replacing the first occurrence of a text, and removing it.
#include "core/internal_strings.h"

VELM_SOURCE_NAME("str_replace");

int VLIBCStrReplace(const char *szText, const char *szFind, const char *szReplace, char *szOut, int cbOut) {
    VLIBC_REQUIRE(szText && szFind && szReplace, -1);
    size_t textLen = std::strlen(szText), findLen = std::strlen(szFind), replLen = std::strlen(szReplace);
    long long need = static_cast<long long>(textLen) + static_cast<long long>(replLen) - static_cast<long long>(findLen) + 1;
    if (cbOut < need) return VLIBC_FAIL(VELMERR_BUFFER_SMALL);
    const char *hit = std::strstr(szText, szFind);
    if (!hit) return 0;
    size_t prefix = static_cast<size_t>(hit - szText);
    const char *rest = hit + findLen;
    size_t restLen = textLen - prefix - findLen;
    if (szOut && szOut != szText) {
        std::memmove(szOut, szText, prefix);
        std::memmove(szOut + prefix, szReplace, replLen);
        std::memmove(szOut + prefix + replLen, rest, restLen + 1);
    } else {
        char *text = const_cast<char *>(szText);
        std::memmove(text + prefix + replLen, rest, restLen + 1);
        std::memmove(text + prefix, szReplace, replLen);
    }
    return 1;
}

int VLIBCStrRemoveFirst(const char *szText, const char *szFind, char *szOut, int cbOut) {
    return VLIBCStrReplace(szText, szFind, "", szOut, cbOut);
}
