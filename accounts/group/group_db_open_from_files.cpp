#include <cstdlib>

#include "../user/internal.h"
#include "common/diag.h"
#include "velm/accounts/group.h"

VELM_SOURCE_NAME("group_db_open_from_files");

int VELMGroupDbOpenFromFiles(VELM_GROUP_DB **ppdbGroup, int flags, const char *szSuffix) {
    VLIBC_ARG_NONNULL(ppdbGroup, -1);
    auto *handle = static_cast<VELM_GROUP_DB *>(calloc(1, sizeof(VELM_GROUP_DB)));
    if (handle == nullptr) {
        VELM_LOG(LOG_ERR, "calloc failed (errno=%m)");
        return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    }
    // Opened name, desc, id; held name, id, desc.
    static const char *const kOpenOrder[] = {VELM_GROUP_DB_NAME, VELM_GROUP_DB_DESC, VELM_GROUP_DB_ID, nullptr};
    VLIBC_BDB *dbs[3] = {};
    if (velm::accounts::open_db_files(kOpenOrder, dbs, flags, szSuffix) != 0) {
        free(handle);
        return -1;
    }
    *handle = VELM_GROUP_DB{dbs[0], dbs[2], dbs[1]};
    VELMGroupDbClose(*ppdbGroup);
    *ppdbGroup = handle;
    return 0;
}
