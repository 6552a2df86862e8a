/*
 * Formats into a new heap buffer, starting at 256 bytes and retrying while the attempt reports
 * growth.
 */
#include <cstdlib>

#include "internal_strings.h"

VELM_SOURCE_NAME("str_get");

char *VLIBCStrGet(const char *format, ...) {
    VLIBC_ARG_NONNULL(format, nullptr);
    size_t size = 256;
    char *buf = static_cast<char *>(std::malloc(size));
    if (!buf) {
        VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
        return nullptr;
    }
    int r;
    do {
        va_list ap;
        // Restarted for each attempt, because printing uses up the argument list.
        va_start(ap, format);
        r = VLIBCStrVPrintfGrow(&buf, &size, nullptr, format, ap);
        va_end(ap);
    } while (r == 1);
    return r == 0 ? buf : nullptr;
}
