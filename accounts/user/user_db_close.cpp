/*
 * Closes the databases of a handle and then frees the structure itself. A null handle is accepted,
 * and the result is null in each case, so a caller can assign it back to its own pointer.
 */
#include <cstdlib>

#include "internal.h"

VELM_USER_DB *VELMUserDbClose(VELM_USER_DB *pdbUser) {
    if (pdbUser != nullptr) {
        VLIBC_BDB *handles[] = {pdbUser->pdbName, pdbUser->pdbUid, pdbUser->pdbMisc, pdbUser->pdbAppPrivilege,
                                pdbUser->pdbShadow};
        velm::accounts::close_db_files(handles, 5);
        free(pdbUser);
    }
    return nullptr;
}

VELM_USER_SECRET_DB *VELMUserSecretDbClose(VELM_USER_SECRET_DB *pdbSecret) {
    if (pdbSecret != nullptr) {
        velm::accounts::close_db_files(&pdbSecret->pdbSmb, 1);
        free(pdbSecret);
    }
    return nullptr;
}
