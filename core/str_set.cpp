/*
 * Formats into a reusable heap buffer, or a new one when szBuf is null, retrying after each
 * growth. The caller's size is updated only on success.
 */
#include <cstdlib>

#include "internal_strings.h"

VELM_SOURCE_NAME("str_set");

char *VLIBCStrSet(char *szBuf, size_t *pcbAlloc, size_t *pcchLen, const char *format, ...) {
    VLIBC_ARG_NONNULL(format, nullptr);
    VLIBC_ARG_NONNULL(pcbAlloc, nullptr);
    size_t size = *pcbAlloc;
    if (!szBuf) {
        size = 256;
        szBuf = static_cast<char *>(std::malloc(size));
        if (!szBuf) {
            VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
            return nullptr;
        }
    }
    int r;
    do {
        va_list ap;
        va_start(ap, format);
        r = VLIBCStrVPrintfGrow(&szBuf, &size, pcchLen, format, ap);
        va_end(ap);
    } while (r == 1);
    // A failed format or reallocation has already freed the buffer.
    if (r != 0) return nullptr;
    *pcbAlloc = size;
    return szBuf;
}
