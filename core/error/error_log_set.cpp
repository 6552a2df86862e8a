#include <cstdio>

#include "common/append.h"
#include "common/diag.h"

VELM_SOURCE_NAME("error_log_set");

extern "C" int VLIBCErrorLogSet(const char *szFile, const char *szText) {
    if (!szFile || !szText) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    // A line that does not fit whole is taken back, never left half written.
    velm::Append append(szFile);
    if (!append.open(true)) return VLIBC_FAIL(VELMERR_OPEN);
    const bool ok = std::fputs(szText, append.out()) >= 0 && std::fputc('\n', append.out()) != EOF;
    if (!ok || !append.commit()) return VLIBC_FAIL(VELMERR_WRITE);
    return 0;
}
