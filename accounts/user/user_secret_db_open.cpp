/*
 * Opens the secret database as root and rebuilds it when it does not open or is stale. There is no
 * read-only fallback as in VELMUserDbOpen: without root the result is null with VELMERR_ACCESS.
 */
#include <fcntl.h>

#include "common/diag.h"
#include "internal.h"

VELM_SOURCE_NAME("user_secret_db_open");

VELM_USER_SECRET_DB *VELMUserSecretDbOpen(void) {
    velm::RootScope root;
    if (!root.ok()) {
        VELM_LOG(LOG_DEBUG, "seteuid(0) failed (%m)");
        VLIBC_ERR_SET(VELMERR_ACCESS);
        return nullptr;
    }
    VELM_USER_SECRET_DB *pdb_secret = nullptr;
    if (VELMUserSecretDbOpenFromFiles(&pdb_secret, O_RDWR, nullptr) != 0) {
        if (VELMUserSecretDbRebuild() != 0) {
            VELM_LOG(LOG_ERR, "Failed to rebuild DB " VELM_ERR_FMT, VELM_ERR_ARGS);
        }
        if (VELMUserSecretDbOpenFromFiles(&pdb_secret, O_RDWR, nullptr) != 0) {
            VELM_LOG(LOG_ERR, "Still failed to open DB after rebuild " VELM_ERR_FMT, VELM_ERR_ARGS);
            return nullptr;
        }
        return pdb_secret;
    }
    // A failed refresh leaves the handle from the first open in place, so it is logged and that
    // handle returned.
    if (VELMUserSecretDbCheckAndRebuild(&pdb_secret) != 0) {
        VELM_LOG(LOG_ERR, "VELMUserSecretDbCheckAndRebuild failed " VELM_ERR_FMT, VELM_ERR_ARGS);
    }
    return pdb_secret;
}
