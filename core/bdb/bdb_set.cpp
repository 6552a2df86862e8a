/*
 * Stores one record in an open database. The value is scrambled into a separate buffer, on the
 * stack or on the heap by size, and written under the key, which goes in as it is. A heap buffer
 * is released by its owner on every return path.
 */
#include <cstdlib>

#include "common/diag.h"
#include "common/owners.h"
#include "core/internal_proc.h"
#include "velm/core/bdb.h"

VELM_SOURCE_NAME("bdb_set");

namespace {
constexpr int kSmallValue = 1024;
}

int VLIBCBdbSet(VLIBC_BDB *pBdb, const void *pKey, int cbKey, const void *pData, int cbData) {
    VLIBC_ARG_NONNULL(pBdb, -1);
    VLIBC_ARG_NONNULL(pKey, -1);
    VLIBC_ARG_NONNULL(pData, -1);
    VLIBC_ARG_CHECK(0 < cbKey, -1);
    VLIBC_ARG_CHECK(0 < cbData, -1);

    // Records are mostly short: those are scrambled on the stack.
    unsigned char small[kSmallValue];
    velm::MallocOwner<void> large;
    void *scrambled = small;
    if (cbData > kSmallValue) {
        large.reset(calloc(1, static_cast<size_t>(cbData)));
        if (!large) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
        scrambled = large.get();
    }
    DBT key{const_cast<void *>(pKey), static_cast<size_t>(cbKey)};
    DBT value{const_cast<void *>(pData), static_cast<size_t>(cbData)};
    size_t cb_scrambled = static_cast<size_t>(cbData);
    // Scrambling keeps the length, so only the data pointer is switched afterwards and the size
    // stays cbData.
    VLIBCBdbDbtEncode(&value, scrambled, &cb_scrambled);
    value.data = scrambled;

    DB *db = pBdb->pDb;
    // A bookkeeping key holds one record, even where duplicates are allowed.
    if (static_cast<const char *>(pKey)[0] == '#' && db->del(db, &key, 0) == -1) {
        VLIBC_BDB_FAILED("del", VELMERR_DB_DEL, true);
        return -1;
    }
    if (db->put(db, &key, &value, 0) != 0) {
        VLIBC_BDB_FAILED("put", VELMERR_DB_PUT, true);
        return -1;
    }
    return 0;
}
