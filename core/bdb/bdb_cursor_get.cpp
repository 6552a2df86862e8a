/*
 * Reads one record in the direction held in the handle's cursorType and copies its key and data
 * into the caller's buffers. Records whose key starts with '#' can be stepped over. A read without
 * a skip leaves cursorType unchanged, so a walk begun at FIRST needs VLIBCBdbCursorSetType before
 * its second call.
 */
#include "common/diag.h"
#include "core/internal_proc.h"
#include "velm/core/bdb.h"

VELM_SOURCE_NAME("bdb_cursor_get");

namespace {

u_int sequence_flag(int type) {
    switch (type) {
    case VLIBC_BDB_CURSOR_AT:
        return R_CURSOR;
    case VLIBC_BDB_CURSOR_FIRST:
        return R_FIRST;
    case VLIBC_BDB_CURSOR_LAST:
        return R_LAST;
    case VLIBC_BDB_CURSOR_PREV:
        return R_PREV;
    default:
        return R_NEXT;
    }
}

// The direction that continues a walk past a skipped record.
int continuing_type(int type) {
    // Repeating FIRST, LAST or AT would find the same skipped record again and loop for ever, so
    // each becomes a plain step.
    return type == VLIBC_BDB_CURSOR_LAST || type == VLIBC_BDB_CURSOR_PREV ? VLIBC_BDB_CURSOR_PREV
                                                                          : VLIBC_BDB_CURSOR_NEXT;
}

}  // namespace

int VLIBCBdbCursorGet(VLIBC_BDB *pBdb, int bSkip, void **ppKey, size_t *pcbKey, void **ppData,
                      size_t *pcbData) {
    VLIBC_ARG_NONNULL(pBdb, -1);
    VLIBC_ARG_NONNULL(ppKey, -1);
    VLIBC_ARG_NONNULL(pcbKey, -1);
    VLIBC_ARG_NONNULL(ppData, -1);
    VLIBC_ARG_NONNULL(pcbData, -1);
    VLIBC_ARG_CHECK(pBdb->cursorType != VLIBC_BDB_CURSOR_AT || *ppKey != nullptr, -1);

    DB *db = pBdb->pDb;
    for (;;) {
        DBT key{};
        DBT value{};
        // R_CURSOR finds the first key not less than the given one, so the key copied back may
        // differ from the one asked for.
        if (pBdb->cursorType == VLIBC_BDB_CURSOR_AT) {
            key.data = *ppKey;
            key.size = *pcbKey;
        }
        const int ret = db->seq(db, &key, &value, sequence_flag(pBdb->cursorType));
        if (ret == -1) {
            VLIBC_BDB_FAILED("seq", VELMERR_DB_GET, false);
            return -1;
        }
        if (ret == 1) return VLIBC_FAIL(VELMERR_DB_END);
        if (bSkip && key.size > 0 && static_cast<const char *>(key.data)[0] == '#') {
            pBdb->cursorType = continuing_type(pBdb->cursorType);
            continue;
        }
        // Keys are stored plain and data scrambled, hence the 0 and the 1.
        if (VLIBCBdbDbtCopyout(&key, ppKey, pcbKey, 0) != 0 ||
            VLIBCBdbDbtCopyout(&value, ppData, pcbData, 1) != 0) {
            return -1;
        }
        return 0;
    }
}
