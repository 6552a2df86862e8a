#include "core/internal_strings.h"

VELM_SOURCE_NAME("str_sep_non_empty");

// strsep that passes over empty pieces; the cursor becomes null at the end.
char *VLIBCStrSepNonEmpty(char **pszCursor, const char *szSep) {
    VLIBC_REQUIRE(pszCursor && szSep, nullptr);
    char *p = *pszCursor;
    if (!p) return nullptr;
    p += std::strspn(p, szSep);
    if (*p == '\0') {
        *pszCursor = nullptr;
        return nullptr;
    }
    char *end = p + std::strcspn(p, szSep);
    if (*end == '\0') {
        *pszCursor = nullptr;
    } else {
        *end = '\0';
        *pszCursor = end + 1;
    }
    return p;
}
