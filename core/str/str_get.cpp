/*
 * Formats into a new heap buffer of whatever length is needed; the caller frees it, and null means
 * failure.
 */
#include "core/internal_strings.h"

VELM_SOURCE_NAME("str_get");

char *VLIBCStrGet(const char *format, ...) {
    VLIBC_ARG_NONNULL(format, nullptr);
    size_t size = 0;
    va_list ap;
    va_start(ap, format);
    char *text = velm::strings::format_grown(nullptr, &size, nullptr, format, ap);
    va_end(ap);
    return text;
}
