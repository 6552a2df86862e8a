/*
 * Closes a group handle's three databases and frees it, accepting null; the null result can
 * overwrite the caller's pointer.
 */
#include <cstdlib>

#include "../user/internal.h"
#include "velm/accounts/group.h"

VELM_GROUP_DB *VELMGroupDbClose(VELM_GROUP_DB *pdbGroup) {
    if (pdbGroup != nullptr) {
        VLIBC_BDB *handles[] = {pdbGroup->pdbName, pdbGroup->pdbId, pdbGroup->pdbDesc};
        velm::accounts::close_db_files(handles, 3);
        free(pdbGroup);
    }
    return nullptr;
}
