/*
 * Compares two UTF-8 texts without regard to case: both are upper-cased to UTF-16, then ordered by
 * the shared collator. The result is -1, 0 or 1; -2 reports an error, so a test for a negative
 * result alone takes an error for "less".
 */
#include <unicode/ucol.h>

#include "core/internal_strings.h"

VELM_SOURCE_NAME("unicode_utf8_str_case_cmp");

using namespace velm::strings;

// Collation order of the upper-cased texts, not code-point order.
int VLIBCUnicodeUTF8StrCaseCmp(const char *sz1, const char *sz2) {
    VLIBC_REQUIRE(sz1 && sz2, -2);
    UCollator *collator = VLIBCUnicodeOpenCollator();
    if (!collator) return -2;
    std::u16string upper1, upper2;
    int err = utf8_to_upper_utf16(sz1, upper1);
    if (!err) err = utf8_to_upper_utf16(sz2, upper2);
    if (err) {
        VLIBC_ERR_SET(err);
        return -2;
    }
    UCollationResult r = ucol_strcoll(collator, upper1.data(), static_cast<int32_t>(upper1.size()), upper2.data(),
                                      static_cast<int32_t>(upper2.size()));
    return r == UCOL_LESS ? -1 : r == UCOL_EQUAL ? 0 : 1;
}
