/*
 * Opens the ICU collator for the process locale on first use and returns that same one afterwards;
 * callers must not close it. A failed open is not remembered, so the next call tries again.
 */
#include <unicode/ucol.h>

#include "core/internal_strings.h"

VELM_SOURCE_NAME("unicode_open_collator");

namespace {
// Opened once and kept for the life of the process.
UCollator *gCollator = nullptr;
}  // namespace

UCollator *VLIBCUnicodeOpenCollator(void) {
    if (gCollator) return gCollator;
    const char *locale = "";
    VLIBCUnicodeGetLocale(nullptr, &locale);
    UErrorCode err = U_ZERO_ERROR;
    UCollator *collator = ucol_open(locale, &err);
    if (U_FAILURE(err) || !collator) {
        if (collator) ucol_close(collator);
        VLIBC_ERR_SET(VELMERR_OPEN);
        return nullptr;
    }
    gCollator = collator;
    return gCollator;
}
