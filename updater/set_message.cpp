#include <cstdio>
#include <cstring>

#include "common/diag.h"
#include "updater/internal.h"
#include "velm/updater/status.h"

VELM_SOURCE_NAME("updater");

namespace {

bool has_line_break(const char *text) { return strpbrk(text, "\r\n") != nullptr; }

}  // namespace

extern "C" int UPDTSetMessage(const char *szKey, const char *szValue) {
    if (!szKey || !szValue) return -1;
    // Another program reads this key="value" file: a line break must not
    // smuggle in a line of its own.
    if (has_line_break(szKey) || has_line_break(szValue)) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    char record[1024];
    snprintf(record, sizeof(record), "%s=\"%s\"", szKey, szValue);
    // Cut after the record, so a shorter one leaves no tail of the last.
    return velm::updater::write_status_file(UPDT_MESSAGE_FILE, record, true, true);
}
