#include <cstdio>
#include <unistd.h>

#include "common/diag.h"

VELM_SOURCE_NAME("error_log_set");

extern "C" int VLIBCErrorLogSet(const char *szFile, const char *szText) {
    if (!szFile || !szText) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    FILE *fp = fopen(szFile, "a");
    if (!fp) return VLIBC_FAIL(VELMERR_OPEN);
    bool ok = fputs(szText, fp) >= 0 && fputc('\n', fp) != EOF && fflush(fp) == 0 &&
              fsync(fileno(fp)) == 0;
    if (fclose(fp) != 0) ok = false;
    if (!ok) return VLIBC_FAIL(VELMERR_WRITE);
    return 0;
}
