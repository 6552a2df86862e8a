/*
 * Shared name lookup and build loop for the account databases, both reporting errors under the
 * caller's source name and line instead of their own.
 */
#include <cstring>

#include "common/diag.h"
#include "internal.h"

namespace velm::accounts {

int name_db_check_exist(VLIBC_BDB *name_db, const char *szNameUpper, char *szRealName, int cbRealName,
                        int not_found_code, const char *caller, int line) {
    const auto check = [caller, line](bool ok, const char *text) {
        if (!ok) {
            log_invalid_argument(caller, line, text);
            VLIBCErrSet(VELMERR_BAD_PARAMETERS, caller, line);
        }
        return ok;
    };
    // The tests stop at the first failure, so one bad argument is logged once. Domain names are
    // refused because they have no record here.
    if (!check(szNameUpper != nullptr, "((void *)0) != szNameUpper") ||
        !check(szRealName == nullptr || 0 < cbRealName, "szRealName == ((void *)0) || 0 < cbRealName") ||
        !check(!(AUTH_DOMAIN & VELMGetAuthType(szNameUpper)), "!(AUTH_DOMAIN & VELMGetAuthType(szNameUpper))")) {
        return 0;
    }
    void *value = nullptr;
    size_t size = 0;
    if (VLIBCBdbGet(name_db, szNameUpper, static_cast<int>(strlen(szNameUpper) + 1), &value, &size) != 0) {
        VLIBCBdbDataFree(value);
        // Only a missing record becomes the caller's not-found code; other read errors keep their
        // code and return -1 for the caller to log.
        if (VLIBCErrGet() != VELMERR_NOT_FOUND) return -1;
        VLIBCErrSet(not_found_code, caller, line);
        return 0;
    }
    const int found = szRealName == nullptr ? 1 : copy_stored_name(value, size, szRealName, cbRealName);
    VLIBCBdbDataFree(value);
    return found;
}

int db_build_steps(std::span<const DbBuildStep> steps, const char *caller, int line) {
    for (const DbBuildStep &step : steps) {
        // An unwanted step is passed over and does not count as a failure.
        if (step.wanted && VELMDbBuildFromConf(step.db, step.source, step.fields, step.handler, step.arg) != 0) {
            syslog(LOG_ERR, "%s:%d VELMDbBuildFromConf(%s) failed " VELM_ERR_FMT, caller, line, step.source,
                   VELM_ERR_ARGS);
            return -1;
        }
    }
    return 0;
}

}  // namespace velm::accounts
