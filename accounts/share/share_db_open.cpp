// Opening and closing the share database.
#include <fcntl.h>

#include <cstdlib>

#include "common/diag.h"
#include "common/root_scope.h"
#include "internal.h"

VELM_SOURCE_NAME("share_db_open");

extern "C" VELM_SHARE_DB *VELMShareDBOpen(void) {
    auto *db = static_cast<VELM_SHARE_DB *>(std::calloc(1, sizeof(VELM_SHARE_DB)));
    if (!db) {
        VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
        return nullptr;
    }
    {
        // Only root may create or change the database; others read it.
        velm::RootScope root;
        // Without root the open is read-only and creates nothing, so it fails while the database
        // does not exist yet, and a handle opened that way cannot store or delete records.
        db->pBdb = VLIBCBdbOpen(VELM_SHARE_DB_PATH, root.ok() ? O_RDWR | O_CREAT : O_RDONLY, 0);
    }
    if (!db->pBdb) {
        VELM_LOG(LOG_ERR, "VLIBCBdbOpen [%s] failed." VELM_ERR_FMT, VELM_SHARE_DB_PATH, VELM_ERR_ARGS);
        std::free(db);
        return nullptr;
    }
    return db;
}

extern "C" void VELMShareDBClose(VELM_SHARE_DB *pDb) {
    if (!pDb) return;
    if (pDb->pBdb) VLIBCBdbClose(pDb->pBdb);
    std::free(pDb);
}

namespace velm::share {

// Tries a plain read-only open first and falls back to VELMShareDBOpen, which can create a missing
// database when root is available.
DbPtr open_for_reading() {
    DbPtr db(static_cast<VELM_SHARE_DB *>(std::calloc(1, sizeof(VELM_SHARE_DB))));
    if (!db) {
        VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
        return nullptr;
    }
    db->pBdb = VLIBCBdbOpen(VELM_SHARE_DB_PATH, O_RDONLY, 0);
    if (!db->pBdb) db.reset(VELMShareDBOpen());
    // This replaces the error set by the fallback, so callers see one code for a failed open.
    if (!db) VLIBC_ERR_SET(VELMERR_OPEN);
    return db;
}

}  // namespace velm::share
