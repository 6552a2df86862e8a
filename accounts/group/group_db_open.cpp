/*
 * Opens the group databases, rebuilding them when they cannot be opened or are out of date.
 */
#include <fcntl.h>

#include "common/diag.h"
#include "common/root_scope.h"
#include "velm/accounts/group.h"

VELM_SOURCE_NAME("group_db_open");

VELM_GROUP_DB *VELMGroupDbOpen(void) {
    velm::RootScope root;
    const int flags = root.ok() ? O_RDWR : O_RDONLY;
    VELM_GROUP_DB *pdb_group = nullptr;
    if (VELMGroupDbOpenFromFiles(&pdb_group, flags, nullptr) != 0) {
        // A failed rebuild is not final: the second open decides.
        if (VELMGroupDbRebuild() != 0) {
            VELM_LOG(LOG_ERR, "Failed to rebuild DB " VELM_ERR_FMT, VELM_ERR_ARGS);
        }
        if (VELMGroupDbOpenFromFiles(&pdb_group, flags, nullptr) != 0) {
            VELM_LOG(LOG_ERR, "Still failed to open DB after rebuild " VELM_ERR_FMT, VELM_ERR_ARGS);
            return nullptr;
        }
        return pdb_group;
    }
    // On failure the handle opened above is still valid and is returned, possibly with older data.
    if (VELMGroupDbCheckAndRebuild(&pdb_group) != 0) {
        VELM_LOG(LOG_ERR, "VELMGroupDbCheckAndRebuild failed " VELM_ERR_FMT, VELM_ERR_ARGS);
    }
    return pdb_group;
}
