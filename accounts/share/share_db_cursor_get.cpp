/*
 * Reads the record under the database cursor into a share and moves a cursor set to the first
 * record on to the next, so that repeated calls walk the database; a failed read leaves *ppShare
 * as it was.
 */
#include "common/diag.h"
#include "internal.h"

VELM_SOURCE_NAME("share_db_cursor_get");

extern "C" int VELMShareDBCursorGet(VELM_SHARE_DB *pDb, VELM_SHARE **ppShare) {
    if (!pDb || !pDb->pBdb || !ppShare) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    void *key = nullptr;
    void *data = nullptr;
    size_t cb_key = 0, cb_data = 0;
    int ret = VLIBCBdbCursorGet(pDb->pBdb, 1, &key, &cb_key, &data, &cb_data);
    // Once placed, the cursor reads on from where it stands.
    if (pDb->pBdb->cursorType == VLIBC_BDB_CURSOR_FIRST) VLIBCBdbCursorSetType(pDb->pBdb, VLIBC_BDB_CURSOR_NEXT);
    if (ret == 0) ret = velm::share::unpack(static_cast<const char *>(data), cb_data, ppShare);
    VLIBCBdbDataFree(key);
    VLIBCBdbDataFree(data);
    return ret;
}
