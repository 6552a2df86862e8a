/*
 * Rewrites the records of an open shadow database through VELMUserInsertShadow, whose output line
 * has an empty password field. The work takes two passes: collect_keys walks the cursor and copies
 * the keys, then each key is read and its line stored again. This way the cursor never walks a
 * database that is being changed. A failed read or write stops the run with -1, and the records
 * rewritten by then stay rewritten.
 */
#include <cstring>
#include <memory>
#include <string>

#include "common/owners.h"
#include "common/diag.h"
#include "internal.h"
#include "velm/core/strlist.h"

VELM_SOURCE_NAME("user_db_clear_password");

namespace {

// Owns one buffer that the database library hands out through the address of data. The destructor
// frees it on each way out of a loop pass. It must not be copied, or the same buffer would be
// freed twice.
struct DbData {
    void *data = nullptr;
    size_t size = 0;
    ~DbData() { VLIBCBdbDataFree(data); }
};

// Every user key of the database, collected before any record is rewritten.
VLIBCSzList *collect_keys(VLIBC_BDB *db) {
    VLIBCSzList *keys = VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE);
    if (keys == nullptr) {
        VELM_LOG(LOG_ERR, "VLIBCSzListAlloc failed " VELM_ERR_FMT, VELM_ERR_ARGS);
        return nullptr;
    }
    if (VLIBCBdbCursorSetType(db, VLIBC_BDB_CURSOR_FIRST) != 0) {
        VELM_LOG(LOG_ERR, "VLIBCBdbCursorSetType failed " VELM_ERR_FMT, VELM_ERR_ARGS);
        return VLIBCSzListFree(keys);
    }
    for (;;) {
        DbData key;
        DbData value;
        if (VLIBCBdbCursorGet(db, 1, &key.data, &key.size, &value.data, &value.size) != 0) {
            // The end of the walk also arrives as a failed call, so the error code has to tell a
            // complete list from a broken walk.
            if (VLIBCErrGet() == VELMERR_DB_END) return keys;
            VLIBC_ERR_SET(VELMERR_USER_DB_WALK);
            return VLIBCSzListFree(keys);
        }
        // Cuts the key at its first NUL, or at its size if it has none: the 4 bytes of "bob" with
        // its NUL become the name bob.
        const std::string name(static_cast<const char *>(key.data), strnlen(static_cast<const char *>(key.data), key.size));
        if (VLIBCSzListPush(&keys, name.c_str()) < 0) {
            VELM_LOG(LOG_ERR, "VLIBCSzListPush(%s) failed " VELM_ERR_FMT, name.c_str(), VELM_ERR_ARGS);
            return VLIBCSzListFree(keys);
        }
    }
}

}  // namespace

int VELMUserDbClearPassword(VLIBC_BDB *pdbShadow) {
    VLIBC_ARG_NONNULL(pdbShadow, -1);
    velm::SzListOwner keys(collect_keys(pdbShadow));
    if (!keys) return -1;
    for (int i = 0; i < keys->nItem; ++i) {
        const char *key = VLIBCSzListGet(keys.get(), i);
        // The size includes the NUL, so that the lookup matches keys stored with theirs: bob gives
        // 4.
        const int cb_key = static_cast<int>(strlen(key) + 1);
        DbData value;
        if (VLIBCBdbGet(pdbShadow, key, cb_key, &value.data, &value.size) != 0) {
            VELM_LOG(LOG_ERR, "VLIBCBdbGet(%s) failed " VELM_ERR_FMT, key, VELM_ERR_ARGS);
            return -1;
        }
        // The stored value as a NUL-terminated line.
        const std::string line(static_cast<const char *>(value.data),
                               strnlen(static_cast<const char *>(value.data), value.size));
        if (VELMUserInsertShadow(pdbShadow, key, cb_key, line.c_str(), static_cast<int>(line.size() + 1)) < 0) {
            VELM_LOG(LOG_ERR, "VELMUserInsertShadow for %s failed " VELM_ERR_FMT, key, VELM_ERR_ARGS);
            return -1;
        }
    }
    return 0;
}
