/*
 * Joins a list's items into *pszBuf with szSep between them, measuring first and copying second.
 * The buffer is replaced when too small, with its new size put in *pcbBuf. An empty list returns 0
 * and leaves the buffer as it was.
 */
#include <climits>

#include "core/internal_strings.h"

VELM_SOURCE_NAME("sz_list_join");

using namespace velm::strings;

int VLIBCSzListJoin(const VLIBCSzList *pList, const char *szSep, char **pszBuf, int *pcbBuf) {
    if (!pList || !szSep || !pszBuf || !*pszBuf || !pcbBuf || *pcbBuf < 0) {
        VELM_LOG(LOG_ERR, "Parameter error");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    size_t n = static_cast<size_t>(pList->nItem);
    if (n == 0) return 0;

    size_t sep_len = std::strlen(szSep), need = 1;
    // Counts a separator after every item, because the copy loop writes the last one too before it
    // is cut off. For "a" and "b" with ", " that is 1 + 3 + 3 = 7, which is also the return value,
    // though the text "a, b" is shorter.
    for (size_t i = 0; i < n; ++i) need += std::strlen(list_str(pList, i)) + sep_len;
    if (need > INT_MAX) {
        VELM_LOG(LOG_ERR, "Parameter error");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    if (static_cast<size_t>(*pcbBuf) < need) {
        auto *grown = static_cast<char *>(VLIBCReallocOrFree(*pszBuf, need));
        *pszBuf = grown;
        if (!grown) {
            VELM_LOG(LOG_ERR, "Out of memory!!");
            return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
        }
        *pcbBuf = static_cast<int>(need);
    }
    char *out = *pszBuf;
    std::memset(out, 0, static_cast<size_t>(*pcbBuf));
    for (size_t i = 0; i < n; ++i) {
        size_t len = std::strlen(list_str(pList, i));
        std::memcpy(out, list_str(pList, i), len);
        std::memcpy(out + len, szSep, sep_len);
        out += len + sep_len;
    }
    *(out - sep_len) = '\0';
    return static_cast<int>(need);
}
