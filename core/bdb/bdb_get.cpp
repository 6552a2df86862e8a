/*
 * Looks up one key and hands back its data unscrambled, with an absent key reported apart from a
 * failed call.
 */
#include "common/diag.h"
#include "core/internal_proc.h"
#include "velm/core/bdb.h"

VELM_SOURCE_NAME("bdb_get");

int VLIBCBdbGet(VLIBC_BDB *pBdb, const void *pKey, int cbKey, void **ppData, size_t *pcbData) {
    VLIBC_ARG_NONNULL(pBdb, -1);
    VLIBC_ARG_NONNULL(pKey, -1);
    VLIBC_ARG_CHECK(0 < cbKey, -1);
    VLIBC_ARG_NONNULL(ppData, -1);
    VLIBC_ARG_NONNULL(pcbData, -1);

    DB *db = pBdb->pDb;
    DBT key{const_cast<void *>(pKey), static_cast<size_t>(cbKey)};
    DBT value{};
    const int ret = db->get(db, &key, &value, 0);
    if (ret == -1) {
        VLIBC_BDB_FAILED("get", VELMERR_DB_GET, false);
        return -1;
    }
    if (ret == 1) return VLIBC_FAIL(VELMERR_NOT_FOUND);
    // `value` points into memory the library owns and may reuse on its next call, so the caller
    // gets a copy.
    return VLIBCBdbDbtCopyout(&value, ppData, pcbData, 1);
}
