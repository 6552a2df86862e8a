/*
 * Closes the database handle, if there is one, and frees the structure around it. The structure is
 * freed even after a failed close, so the caller must not use the pointer again.
 */
#include <cerrno>
#include <cstdlib>

#include "diag.h"
#include "velm/core/bdb.h"

VELM_SOURCE_NAME("bdb_close");

int VLIBCBdbClose(VLIBC_BDB *pBdb) {
    VLIBC_ARG_NONNULL(pBdb, -1);
    if (pBdb->pDb != nullptr && pBdb->pDb->close(pBdb->pDb) != 0) {
        // Copied at once, since logging may change errno before the switch reads it.
        const int err = errno;
        VELM_LOG(LOG_ERR, "errno=%d/%m, db->close failed.", err);
        switch (err) {
        case EIO:
            VLIBC_ERR_SET(VELMERR_IO);
            break;
        case EINTR:
            VLIBC_ERR_SET(VELMERR_INTERRUPTED);
            break;
        case ENOSPC:
            VLIBC_ERR_SET(VELMERR_NO_SPACE);
            break;
        case EROFS:
            VLIBC_ERR_SET(VELMERR_READ_ONLY);
            break;
        default:
            break;
        }
    }
    free(pBdb);
    return 0;
}
