/*
 * Opens the user databases, read-write when root could be taken and read-only otherwise, and
 * rebuilds them when they do not open or are stale. If the refresh of an opened handle fails, that
 * handle is still returned.
 */
#include <fcntl.h>

#include "common/diag.h"
#include "internal.h"

VELM_SOURCE_NAME("user_db_open");

VELM_USER_DB *VELMUserDbOpen(void) {
    velm::RootScope root;
    const int flags = root.ok() ? O_RDWR : O_RDONLY;
    VELM_USER_DB *pdb_user = nullptr;
    if (VELMUserDbOpenFromFiles(&pdb_user, flags, nullptr) != 0) {
        if (VELMUserDbRebuild() != 0) {
            VELM_LOG(LOG_ERR, "Failed to rebuild DB " VELM_ERR_FMT, VELM_ERR_ARGS);
        }
        // Tried even after a failed rebuild; this second open alone decides the result.
        if (VELMUserDbOpenFromFiles(&pdb_user, flags, nullptr) != 0) {
            VELM_LOG(LOG_ERR, "Still failed to open DB after rebuild " VELM_ERR_FMT, VELM_ERR_ARGS);
            return nullptr;
        }
        return pdb_user;
    }
    if (VELMUserDbCheckAndRebuild(&pdb_user) != 0) {
        VELM_LOG(LOG_ERR, "VELMUserDbCheckAndRebuild failed " VELM_ERR_FMT, VELM_ERR_ARGS);
    }
    return pdb_user;
}
