/*
 * Appends one line of text to a log file and reports success only after it has been flushed and
 * synced to disk.
 */
#include <cstdio>
#include <unistd.h>

#include "common/diag.h"

VELM_SOURCE_NAME("error_log_set");

extern "C" int VLIBCErrorLogSet(const char *szFile, const char *szText) {
    if (!szFile || !szText) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return -1;
    }
    FILE *fp = fopen(szFile, "a");
    if (!fp) {
        VLIBC_ERR_SET(VELMERR_OPEN);
        return -1;
    }
    bool ok = fputs(szText, fp) >= 0 && fputc('\n', fp) != EOF && fflush(fp) == 0 &&
              fsync(fileno(fp)) == 0;
    // The file is closed whatever happened before, and a failed close counts as a failed write.
    if (fclose(fp) != 0) ok = false;
    if (!ok) {
        VLIBC_ERR_SET(VELMERR_WRITE);
        return -1;
    }
    return 0;
}
