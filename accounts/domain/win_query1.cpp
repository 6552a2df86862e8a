/*
 * Reads the domain state from [global] in smb.conf: the security value decides both which key
 * supplies the name and whether the host counts as joined.
 */
#include <strings.h>

#include <cstring>

#include "common/diag.h"
#include "velm/accounts/domain.h"
#include "velm/accounts/share.h"
#include "velm/core/file.h"
#include "velm/services/service.h"

VELM_SOURCE_NAME("win_query1");

extern "C" int WINIQuery1(char *szWorkgroup, int cbWorkgroup, int *pJoined, int *pSambaEnabled) {
    VLIBC_ARG_NONNULL(szWorkgroup, -1);
    VLIBC_ARG_CHECK(cbWorkgroup > 0, -1);
    VLIBC_ARG_NONNULL(pJoined, -1);
    char security[32] = "";
    if (VLIBCFileGetSectionValue(VELM_SHARE_SMB_CONF, "global", "security", security, sizeof security) != 0) {
        VELM_LOG(LOG_ERR, "key [security] not found or error!!");
        return -1;
    }
    const bool ads = strcasecmp(security, "ads") == 0;
    // For security=ads the caller's buffer receives the realm, not the workgroup.
    const char *key = ads ? "realm" : "workgroup";
    if (VLIBCFileGetSectionValue(VELM_SHARE_SMB_CONF, "global", key, szWorkgroup, cbWorkgroup) != 0) {
        VELM_LOG(LOG_ERR, "key [%s] not found or error!!", key);
        return -1;
    }
    *pJoined = ads || strcasecmp(security, "domain") == 0 ? 1 : 0;
    // This output is optional, and modify_global passes null for it.
    if (pSambaEnabled) *pSambaEnabled = VLIBServiceIsEnabled("samba");
    return 0;
}
