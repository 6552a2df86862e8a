/*
 * Looks up a group by its upper-cased name and hands back the stored spelling.
 */
#include "../user/internal.h"
#include "common/diag.h"
#include "velm/accounts/group.h"

VELM_SOURCE_NAME("group_db_check_exist");

int VELMGroupDbCheckExist(VELM_GROUP_DB *pdbGroup, const char *szNameUpper, char *szRealName, int cbRealName) {
    VLIBC_ARG_NONNULL(pdbGroup, 0);
    const int found = velm::accounts::name_db_check_exist(pdbGroup->pdbName, szNameUpper, szRealName, cbRealName,
                                                          VELMERR_GROUP_NOT_FOUND, kVelmSourceName, __LINE__);
    // A failed lookup is logged and returned as 0, so the result alone does not show that an error
    // occurred.
    if (found >= 0) return found;
    VELM_LOG(LOG_ERR, "VLIBCBdbGet failed " VELM_ERR_FMT, VELM_ERR_ARGS);
    return 0;
}
