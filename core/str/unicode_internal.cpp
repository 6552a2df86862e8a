// UTF-8 to upper-cased UTF-16, shared by the comparison and upper-casing.
#include <unicode/ustring.h>

#include "core/internal_strings.h"

namespace velm::strings {

// Returns 0 or a VELMERR code and leaves setting the error to the caller. On success out holds
// exactly the upper-cased units, with no terminator counted in its size.
int utf8_to_upper_utf16(const char *s, std::u16string &out) {
    try {
        UErrorCode err = U_ZERO_ERROR;
        size_t len = std::strlen(s);
        // ICU takes 32-bit lengths; the margin keeps len + 1 within them.
        if (len > INT32_MAX / 2) return VELMERR_BAD_PARAMETERS;
        // Each UTF-8 byte yields at most one UTF-16 unit.
        std::u16string utf16(len + 1, u'\0');
        int32_t n = 0;
        u_strFromUTF8(utf16.data(), static_cast<int32_t>(utf16.size()), &n, s, static_cast<int32_t>(len), &err);
        if (U_FAILURE(err)) return VELMERR_UNKNOWN;
        utf16.resize(static_cast<size_t>(n));
        utf16.push_back(u'\0');

        const char *locale = "";
        VLIBCUnicodeGetLocale(nullptr, &locale);
        out.assign(static_cast<size_t>(n) + 1, u'\0');
        for (;;) {
            // ICU functions return at once when err already holds a failure.
            err = U_ZERO_ERROR;
            int32_t upper = u_strToUpper(out.data(), static_cast<int32_t>(out.size()), utf16.data(), n, locale, &err);
            // Upper-casing can lengthen a text: two "ß" (n = 2) need 4 units where 3 were given,
            // so the second pass gets 5.
            if (err == U_BUFFER_OVERFLOW_ERROR) {
                out.assign(static_cast<size_t>(upper) + 1, u'\0');
                continue;
            }
            if (U_FAILURE(err)) return VELMERR_UNKNOWN;
            out.resize(static_cast<size_t>(upper));
            return 0;
        }
    } catch (const std::bad_alloc &) {
        return VELMERR_OUT_OF_MEMORY;
    }
}

}  // namespace velm::strings
