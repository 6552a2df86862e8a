/*
 * Prints into a heap buffer that grows to fit. One attempt returns 1 when it enlarged the buffer
 * and the text must be printed again; format_grown repeats it until the text fits or fails. A
 * failed format or allocation frees the buffer.
 */
#include <cstdio>
#include <cstdlib>

#include "core/internal_strings.h"

VELM_SOURCE_NAME("str_vprintf_grow");

int VLIBCStrVPrintfGrow(char **pszNew, size_t *pcbAlloc, size_t *pcchLen, const char *format, va_list ap) {
    VLIBC_ARG_NONNULL(pszNew, -1);
    VLIBC_ARG_NONNULL(*pszNew, -1);
    VLIBC_ARG_NONNULL(pcbAlloc, -1);
    VLIBC_ARG_CHECK_TEXT(*pcbAlloc != 0, "0 != *pcbAlloc", -1);
    VLIBC_ARG_CHECK_TEXT(format != nullptr, "NULL != format", -1);

    int n = std::vsnprintf(*pszNew, *pcbAlloc, format, ap);
    if (n < 0) {
        std::free(*pszNew);
        *pszNew = nullptr;
        return VLIBC_FAIL(VELMERR_PRINTF);
    }
    size_t len = static_cast<size_t>(n);
    // vsnprintf does not count the terminator: 300 characters in 256 bytes grow the buffer to 301,
    // and the next attempt fits.
    if (len >= *pcbAlloc) {
        *pszNew = static_cast<char *>(VLIBCReallocOrFree(*pszNew, len + 1));
        if (!*pszNew) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
        *pcbAlloc = len + 1;
        return 1;
    }
    if (pcchLen) *pcchLen = len;
    return 0;
}

namespace velm::strings {

char *format_grown(char *szBuf, size_t *pcbAlloc, size_t *pcchLen, const char *format, va_list ap) {
    if (!szBuf) {
        szBuf = static_cast<char *>(std::malloc(256));
        if (!szBuf) {
            VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
            return nullptr;
        }
        *pcbAlloc = 256;
    }
    int r;
    do {
        va_list again;
        // Each attempt uses up its argument list, so ap itself is kept for further copies.
        va_copy(again, ap);
        r = VLIBCStrVPrintfGrow(&szBuf, pcbAlloc, pcchLen, format, again);
        va_end(again);
    } while (r == 1);
    return r == 0 ? szBuf : nullptr;
}

}  // namespace velm::strings
