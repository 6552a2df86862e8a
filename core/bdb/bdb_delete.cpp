/*
 * Deletes by key, telling an absent key (VELMERR_NOT_FOUND) from a failed library call.
 */
#include "common/diag.h"
#include "core/internal_proc.h"
#include "velm/core/bdb.h"

VELM_SOURCE_NAME("bdb_delete");

int VLIBCBdbDelete(VLIBC_BDB *pBdb, const void *pKey, int cbKey) {
    VLIBC_ARG_NONNULL(pBdb, -1);
    VLIBC_ARG_NONNULL(pKey, -1);
    VLIBC_ARG_CHECK(0 < cbKey, -1);

    DB *db = pBdb->pDb;
    DBT key{const_cast<void *>(pKey), static_cast<size_t>(cbKey)};
    const int ret = db->del(db, &key, 0);
    if (ret == -1) {
        // The true lets ENOSPC be recorded as VELMERR_NO_SPACE; VLIBCBdbGet passes false and gets
        // its fallback code.
        VLIBC_BDB_FAILED("del", VELMERR_DB_DEL, true);
        return -1;
    }
    if (ret == 1) return VLIBC_FAIL(VELMERR_NOT_FOUND);
    return 0;
}
