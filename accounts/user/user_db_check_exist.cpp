#include <cstring>

#include "diag.h"
#include "internal.h"

VELM_SOURCE_NAME("user_db_check_exist");

int VELMUserDbCheckExist(VELM_USER_DB *pdbUser, const char *szNameUpper, char *szRealName, int cbRealName) {
    VLIBC_ARG_NONNULL(pdbUser, 0);
    VLIBC_ARG_NONNULL(szNameUpper, 0);
    VLIBC_ARG_CHECK_TEXT(szRealName == nullptr || 0 < cbRealName,
                         "szRealName == ((void *)0) || 0 < cbRealName", 0);
    VLIBC_ARG_CHECK_TEXT(!(AUTH_DOMAIN & VELMGetAuthType(szNameUpper)),
                         "!(AUTH_DOMAIN & VELMGetAuthType(szNameUpper))", 0);
    void *value = nullptr;
    size_t size = 0;
    if (VLIBCBdbGet(pdbUser->pdbName, szNameUpper, static_cast<int>(strlen(szNameUpper) + 1), &value, &size) != 0) {
        if (VLIBCErrGet() == VELMERR_NOT_FOUND) {
            VLIBC_ERR_SET(VELMERR_USER_NOT_FOUND);
        } else {
            VELM_LOG(LOG_ERR, "VLIBCBdbGet(%s) failed " VELM_ERR_FMT, szNameUpper, VELM_ERR_ARGS);
        }
        VLIBCBdbDataFree(value);
        return 0;
    }
    const int found = szRealName == nullptr ? 1 : velm::accounts::copy_stored_name(value, size, szRealName, cbRealName);
    VLIBCBdbDataFree(value);
    return found;
}
