// Shares that are never indexed: the shares in use by the photo and
// surveillance services, and the USB and eSATA shares.
#include <strings.h>

#include "common/diag.h"
#include "velm/accounts/datalocation.h"
#include "velm/accounts/index.h"

VELM_SOURCE_NAME("excluded_share");

namespace {

constexpr int kServices[] = {VELM_SERVICE_ID_PHOTO, VELM_SERVICE_ID_SURVEILLANCE};

// The service's shared folder when its data location is in use: its link
// resolves to a folder. Null when not in use or unreadable (*failed set).
bool service_share(int id, VELM_SERVICE_SETTING &setting, bool &failed) {
    const int ret = VELMServiceSettingGet(id, &setting);
    if (ret < 0) failed = true;
    return ret == 1 && setting.linkHealthy;
}

}  // namespace

extern "C" int VELMShareIsExcludedShare(const char *szName) {
    if (!szName) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 1;
    }
    if (strncasecmp(szName, "usbshare", 8) == 0 || strncasecmp(szName, "satashare", 9) == 0) return 1;
    for (int id : kServices) {
        VELM_SERVICE_SETTING setting{};
        bool failed = false;
        if (service_share(id, setting, failed) && strcasecmp(setting.szDataPath, szName) == 0) return 1;
    }
    return 0;
}

extern "C" int VELMShareExcludedListGet(VLIBCSzList **ppList) {
    if (!ppList || !*ppList) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    bool failed = false;
    for (int id : kServices) {
        VELM_SERVICE_SETTING setting{};
        if (service_share(id, setting, failed) && VLIBCSzListPush(ppList, setting.szDataPath) < 0) return -1;
    }
    return failed ? -1 : 1;
}
