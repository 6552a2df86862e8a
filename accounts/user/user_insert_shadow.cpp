/*
 * Unpacks a shadow line, writes it again in a fixed form and stores that under the given key. The
 * result is 1 when stored, 0 when the line cannot be unpacked and -1 when the write fails.
 */
#include <cstdio>
#include <cstdlib>

#include "common/diag.h"
#include "common/owners.h"
#include "internal.h"

VELM_SOURCE_NAME("user_insert_shadow");

namespace {
constexpr int kNoMaximum = 99999;
}

int VELMUserInsertShadow(VLIBC_BDB *pdbShadow, const char *szKey, int cbKey, const char *szLine, int cbLine) {
    VLIBC_ARG_NONNULL(pdbShadow, -1);
    VLIBC_ARG_NONNULL(szKey, -1);
    VLIBC_ARG_NONNULL(szLine, -1);
    VLIBC_ARG_CHECK(0 < cbKey && 0 < cbLine, -1);
    velm::MallocOwner<VELM_USER_SHADOW> shadow(VELMUserUnpackShadow(szLine));
    if (!shadow) {
        VELM_LOG(LOG_ERR, "VELMUserUnpackShadow for %s failed " VELM_ERR_FMT, szKey, VELM_ERR_ARGS);
        return 0;
    }
    // The stored entry keeps no password, never expires the password and
    // warns seven days ahead.
    char *value = nullptr;
    // "bob:x:19000:5:90:14:3::" is stored as "bob::19000:5:99999:7:::". An empty expiry unpacks to
    // -1 and is written as empty again; an expiry of 20000 ends the line in "7::20000:".
    const int length =
        shadow->lExpire < 0
            ? asprintf(&value, "%s::%lu:%ld:%d:7:::", shadow->szName, shadow->ulLastChange, shadow->lMin, kNoMaximum)
            : asprintf(&value, "%s::%lu:%ld:%d:7::%ld:", shadow->szName, shadow->ulLastChange, shadow->lMin,
                       kNoMaximum, shadow->lExpire);
    if (length < 0) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    velm::MallocOwner<char> owned(value);
    // asprintf does not count the final NUL; the extra byte stores it with the value.
    if (VLIBCBdbSet(pdbShadow, szKey, cbKey, value, length + 1) != 0) {
        VELM_LOG(LOG_ERR, "VLIBCBdbSet(%s) failed " VELM_ERR_FMT, szKey, VELM_ERR_ARGS);
        return -1;
    }
    return 1;
}
