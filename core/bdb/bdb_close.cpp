/*
 * Closes the database and frees its handle. A failed close is logged, and for some errnos recorded
 * as an error code, yet the handle is gone and 0 is returned either way.
 */
#include <cerrno>
#include <cstdlib>

#include "common/diag.h"
#include "core/internal_proc.h"
#include "velm/core/bdb.h"

VELM_SOURCE_NAME("bdb_close");

int VLIBCBdbClose(VLIBC_BDB *pBdb) {
    VLIBC_ARG_NONNULL(pBdb, -1);
    if (pBdb->pDb != nullptr && pBdb->pDb->close(pBdb->pDb) != 0) {
        const int err = errno;
        VELM_LOG(LOG_ERR, "errno=%d/%m, db->close failed.", err);
        // Only the errors a caller can act on are recorded.
        const int code = err == EROFS ? VELMERR_READ_ONLY : velm::bdb::errno_code(err, 0, true);
        if (code != 0) {
            VLIBC_ERR_SET(code);
        }
    }
    free(pBdb);
    return 0;
}
