#include "common/diag.h"
#include "core/internal.h"

VELM_SOURCE_NAME("file_check_format");

// Besides the shape, a format must hold no conversion other than the two
// "%s": the writers hand it exactly two strings.
extern "C" int VLIBCFileCheckFormat(const char *szFormat) {
    if (!szFormat || velm::core::is_line_format(szFormat)) return 1;
    VLIBC_ERR_SET(VELMERR_FORMAT);
    return 0;
}
