/*
 * Formats into a reusable heap buffer, growing it as needed. *pcbAlloc changes only on success; a
 * failed format or reallocation has freed szBuf.
 */
#include "core/internal_strings.h"

VELM_SOURCE_NAME("str_set");

char *VLIBCStrSet(char *szBuf, size_t *pcbAlloc, size_t *pcchLen, const char *format, ...) {
    VLIBC_ARG_NONNULL(format, nullptr);
    VLIBC_ARG_NONNULL(pcbAlloc, nullptr);
    size_t size = *pcbAlloc;
    va_list ap;
    va_start(ap, format);
    char *text = velm::strings::format_grown(szBuf, &size, pcchLen, format, ap);
    va_end(ap);
    if (text) *pcbAlloc = size;
    return text;
}
