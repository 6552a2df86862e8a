/*
 * Sets which record the next VLIBCBdbCursorGet reads, refusing values outside AT to PREV.
 */
#include "common/diag.h"
#include "velm/core/bdb.h"

VELM_SOURCE_NAME("bdb_cursor_set_type");

int VLIBCBdbCursorSetType(VLIBC_BDB *pBdb, int type) {
    VLIBC_ARG_NONNULL(pBdb, -1);
    VLIBC_ARG_CHECK(VLIBC_BDB_CURSOR_AT <= type && type <= VLIBC_BDB_CURSOR_PREV, -1);
    pBdb->cursorType = type;
    return 0;
}
