/*
 * Puts a line into a file by replacing what szMatch finds, or by adding the line when nothing was
 * replaced.
 */
#include "common/diag.h"
#include "step_helpers.h"
#include "velm/core/file.h"

VELM_SOURCE_NAME("updater_lib");

extern "C" int ReplaceOrAddLine(const char *szFile, const char *szMatch, const char *szLine) {
    const int replaced = VLIBCFileSetLine(szFile, szMatch, szLine, 0);
    if (replaced < 0) {
        VELM_LOG(LOG_ERR, "Failed to replace %s to %s in %s." VELM_ERR_FMT, szMatch, szLine, szFile, VELM_ERR_ARGS);
        return -1;
    }
    // Adding only after a count of 0 avoids a second copy on a repeated run, provided szMatch also
    // finds szLine.
    if (replaced == 0 && VLIBCFileAddLine(szFile, nullptr, szLine, VLIBC_LINE_AFTER) < 0) {
        VELM_LOG(LOG_ERR, "Failed to add line [%s] to %s" VELM_ERR_FMT, szLine, szFile, VELM_ERR_ARGS);
        return -1;
    }
    return 0;
}
