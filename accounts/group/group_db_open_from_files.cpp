/*
 * Opens the group database files into a new handle and swaps it for the caller's old one.
 */
#include <cstdlib>

#include "../user/internal.h"
#include "common/diag.h"
#include "velm/accounts/group.h"

VELM_SOURCE_NAME("group_db_open_from_files");

namespace velm::accounts {

int group_db_open_at(VELM_GROUP_DB **ppdbGroup, int flags, const DbFilesAt &at) {
    VLIBC_ARG_NONNULL(ppdbGroup, -1);
    auto *handle = static_cast<VELM_GROUP_DB *>(calloc(1, sizeof(VELM_GROUP_DB)));
    if (handle == nullptr) {
        VELM_LOG(LOG_ERR, "calloc failed (errno=%m)");
        return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    }
    // Opened name, desc, id; held name, id, desc.
    static const char *const kOpenOrder[] = {VELM_GROUP_DB_NAME, VELM_GROUP_DB_DESC, VELM_GROUP_DB_ID, nullptr};
    VLIBC_BDB *dbs[3] = {};
    if (open_db_files(kOpenOrder, dbs, flags, at) != 0) {
        // The caller's handle has not been touched yet, so it survives a failed open.
        free(handle);
        return -1;
    }
    *handle = VELM_GROUP_DB{dbs[0], dbs[2], dbs[1]};
    // The old handle goes only once the new one is complete. Null is fine here, so a first open
    // must start from a null pointer, not an uninitialised one.
    VELMGroupDbClose(*ppdbGroup);
    *ppdbGroup = handle;
    return 0;
}

}  // namespace velm::accounts

int VELMGroupDbOpenFromFiles(VELM_GROUP_DB **ppdbGroup, int flags, const char *szSuffix) {
    return velm::accounts::group_db_open_at(ppdbGroup, flags, {szSuffix, nullptr});
}
