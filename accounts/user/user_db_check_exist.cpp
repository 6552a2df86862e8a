/*
 * Looks up a name in the name database and hands back the result of name_db_check_exist. A
 * negative result is logged and becomes 0, so the caller never sees a negative value.
 */
#include "common/diag.h"
#include "internal.h"

VELM_SOURCE_NAME("user_db_check_exist");

int VELMUserDbCheckExist(VELM_USER_DB *pdbUser, const char *szNameUpper, char *szRealName, int cbRealName) {
    VLIBC_ARG_NONNULL(pdbUser, 0);
    const int found = velm::accounts::name_db_check_exist(pdbUser->pdbName, szNameUpper, szRealName, cbRealName,
                                                          VELMERR_USER_NOT_FOUND, kVelmSourceName, __LINE__);
    if (found >= 0) return found;
    VELM_LOG(LOG_ERR, "VLIBCBdbGet(%s) failed " VELM_ERR_FMT, szNameUpper, VELM_ERR_ARGS);
    return 0;
}
