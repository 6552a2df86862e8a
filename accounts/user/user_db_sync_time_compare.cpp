/*
 * Tells whether a database is stale against its source file by passing the file's modification
 * time to VLIBCBdbIsNeedToRebuild. If stat fails, the result is -1 and errno is translated into
 * one of the library's error codes.
 */
#include <sys/stat.h>

#include <cerrno>

#include "common/diag.h"
#include "internal.h"

VELM_SOURCE_NAME("user_db_sync_time_compare");

int VELMUserDbSyncTimeCompare(VLIBC_BDB *pdb, const char *szFilename) {
    VLIBC_ARG_NONNULL(pdb, -1);
    VLIBC_ARG_NONNULL(szFilename, -1);
    struct stat st {};
    if (stat(szFilename, &st) != 0) {
        // errno is read straight after stat, before another call can change it.
        switch (errno) {
        case EACCES:
            VLIBC_ERR_SET(VELMERR_ACCESS);
            break;
        case ENOMEM:
            VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
            break;
        case ENOENT:
            VLIBC_ERR_SET(VELMERR_NO_DEVICE);
            break;
        default:
            VLIBC_ERR_SET(VELMERR_STAT);
            break;
        }
        return -1;
    }
    const int stale = VLIBCBdbIsNeedToRebuild(pdb, static_cast<int32_t>(st.st_mtime));
    // A database without its sync record was never finished: build it again.
    if (stale < 0 && VLIBCErrGet() == VELMERR_NOT_FOUND) return 1;
    return stale;
}
