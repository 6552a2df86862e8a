/*
 * Opens the database files into a new heap handle and swaps it into the caller's pointer. The old
 * handle is closed only after the new one is fully open, so a failure leaves the caller with what
 * it had.
 */
#include <cstdlib>

#include "common/diag.h"
#include "internal.h"

VELM_SOURCE_NAME("user_db_open_from_files");

namespace {

// Uses calloc because the close functions release the structure with free.
template <class Handle>
Handle *alloc_handle() {
    auto *handle = static_cast<Handle *>(calloc(1, sizeof(Handle)));
    if (handle == nullptr) {
        VELM_LOG(LOG_ERR, "calloc failed (errno=%m)");
        VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
    }
    return handle;
}

}  // namespace

namespace velm::accounts {

int user_db_open_at(VELM_USER_DB **ppdbUser, int flags, const DbFilesAt &at) {
    VLIBC_ARG_NONNULL(ppdbUser, -1);
    auto *handle = alloc_handle<VELM_USER_DB>();
    if (handle == nullptr) return -1;
    // The files are opened in the order of kUserDbFiles and assigned to the members by position
    // below, so that table and VELM_USER_DB must keep the same order.
    VLIBC_BDB *dbs[5] = {};
    if (open_db_files(kUserDbFiles, dbs, flags, at) != 0) {
        free(handle);
        return -1;
    }
    *handle = VELM_USER_DB{dbs[0], dbs[1], dbs[2], dbs[3], dbs[4]};
    // Whatever the caller's pointer holds is closed here, so it must be null or a live handle on
    // entry.
    VELMUserDbClose(*ppdbUser);
    *ppdbUser = handle;
    return 0;
}

int user_secret_db_open_at(VELM_USER_SECRET_DB **ppdbSecret, int flags, const DbFilesAt &at) {
    VLIBC_ARG_NONNULL(ppdbSecret, -1);
    auto *handle = alloc_handle<VELM_USER_SECRET_DB>();
    if (handle == nullptr) return -1;
    // With a single file, the member itself serves as the array to fill.
    if (open_db_files(kUserSecretDbFiles, &handle->pdbSmb, flags, at) != 0) {
        free(handle);
        return -1;
    }
    VELMUserSecretDbClose(*ppdbSecret);
    *ppdbSecret = handle;
    return 0;
}

}  // namespace velm::accounts

int VELMUserDbOpenFromFiles(VELM_USER_DB **ppdbUser, int flags, const char *szSuffix) {
    return velm::accounts::user_db_open_at(ppdbUser, flags, {szSuffix, nullptr});
}

int VELMUserSecretDbOpenFromFiles(VELM_USER_SECRET_DB **ppdbSecret, int flags, const char *szSuffix) {
    return velm::accounts::user_secret_db_open_at(ppdbSecret, flags, {szSuffix, nullptr});
}
