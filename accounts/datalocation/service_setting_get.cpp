// The data location of one built-in service.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "common/diag.h"
#include "velm/accounts/datalocation.h"
#include "velm/accounts/share.h"
#include "velm/core/conf.h"
#include "velm/core/error.h"
#include "velm/core/file.h"
#include "velm/storage/volume.h"

// Builds the description of one service by merging a fixed table row, factory settings and the
// live state of the service's link. VELMServiceSettingGet clears the caller's struct, copies the
// row, works out the data path and support flag, then lets VELMServiceVolumeGetByLink fill in the
// link target and volume path. The link step comes last, so when it fails the earlier fields are
// already set.
VELM_SOURCE_NAME("service_setting_get");

namespace {

// The supported field is only a starting value: a factory key can raise it to 1, never lower it.
// Slots of keys that a row does not name are null.
struct Template {
    int id;
    const char *name;
    const char *link;
    int supported;
    int kind;
    int a, b;
    const char *keys[3];
};

// Rows must stay in id order without gaps, because the look-up uses id - 1 as the index: id 4
// reads the fourth row, "download". A new row also needs VELM_SERVICE_ID_MAX to match.
constexpr Template kTemplates[] = {
    {1, "web", "/var/services/web", 0, VELM_SERVICE_DATA_SHARE, 1, 1, {"supportweb"}},
    {2, "photo", "/var/services/photo", 0, VELM_SERVICE_DATA_SHARE, 1, 1, {"supportphoto", "supportmediaservice"}},
    {3, "NetBackup", "/var/services/NetBackup", 0, VELM_SERVICE_DATA_SHARE, 1, 1, {"netbkp"}},
    {4, "download", "/var/services/download", 0, VELM_SERVICE_DATA_NAME, 1, 13, {"support_download"}},
    {5, "video", "/var/services/video", 0, VELM_SERVICE_DATA_SHARE, 1, 1, {"supportmediaservice"}},
    {6, "music", "/var/services/music", 0, VELM_SERVICE_DATA_SHARE, 1, 1,
     {"supportmediaservice", "support_audio", "supportitunes"}},
    {7, "mysql", "/var/services/mysql", 0, VELM_SERVICE_DATA_DB, 1, 1, {"supportmysql"}},
    {8, "spool", "/var/services/printer", 1, VELM_SERVICE_DATA_NAME, 0, 1, {}},
    {9, "surveillance", "/var/services/surveillance", 0, VELM_SERVICE_DATA_SHARE, 1, 1, {"supportsurveillance"}},
    {10, "homes", "/var/services/homes", 1, VELM_SERVICE_DATA_SHARE, 0, 1, {}},
    {11, "pgsql", "/var/services/pgsql", 1, VELM_SERVICE_DATA_DB, 1, 1, {}},
};

// A look-up result of 0 or less counts as no; otherwise the value must be "yes" in any letter
// case.
bool factory_yes(const char *key) {
    char value[8] = "";
    return VLIBCFileGetKeyValue("/etc.defaults/velminfo.conf", key, value, sizeof value, 0) > 0 &&
           strcasecmp(value, "yes") == 0;
}

}  // namespace

extern "C" int VELMServiceSettingGet(int id, VELM_SERVICE_SETTING *pSetting) {
    // This range check is what keeps the table index below within bounds.
    if (id < VELM_SERVICE_ID_MIN || id > VELM_SERVICE_ID_MAX || !pSetting) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    const Template &t = kTemplates[id - 1];
    VELM_SERVICE_SETTING &s = *pSetting;
    std::memset(&s, 0, sizeof s);
    s.id = t.id;
    std::snprintf(s.szName, sizeof s.szName, "%s", t.name);
    std::snprintf(s.szLinkPath, sizeof s.szLinkPath, "%s", t.link);
    s.supported = t.supported;
    s.dataPathKind = t.kind;
    s.fieldA = t.a;
    // A maximum disk count of 0 replaces the row's b: "download" then gets 4 instead of 13.
    s.fieldB = VLIBCConfMaxdisksGet() == 0 ? 4 : t.b;

    switch (t.kind) {
    case VELM_SERVICE_DATA_SHARE: {
        VELM_SHARE *share = nullptr;
        const bool stored = VELMShareGet(t.name, &share) == 0;
        // The name must be copied before VELMShareFree, as it lives in the share. Without a stored
        // share, the table name stands in.
        std::snprintf(s.szDataPath, sizeof s.szDataPath, "%s", stored ? share->szName : t.name);
        VELMShareFree(share);
        break;
    }
    case VELM_SERVICE_DATA_DB:
        std::snprintf(s.szDataPath, sizeof s.szDataPath, "@dbdata/%s", t.name);
        break;
    default:
        std::snprintf(s.szDataPath, sizeof s.szDataPath, "%s", t.name);
        break;
    }
    for (const char *key : t.keys) {
        // One "yes" is enough, so any of the three keys of "music" turns it on.
        if (key && factory_yes(key)) s.supported = 1;
    }

    const int ret = VELMServiceVolumeGetByLink(s.szLinkPath, s.szLinkTarget, sizeof s.szLinkTarget, s.szVolumePath,
                                               sizeof s.szVolumePath);
    if (ret < 0) return -1;
    // A result of 0 is no failure: the link may be absent, or its target not in state 1.
    s.linkHealthy = ret == 1 ? 1 : 0;
    if (s.szVolumePath[0]) {
        // Cleared so that the code logged below does not come from an earlier call.
        VLIBCErrSetCode(0);
        VOLUME_PATH_INFO info;
        if (VELMVolumeSharePathParse(s.szVolumePath, &info) != 0) {
            VELM_LOG(LOG_ERR, "Failed to check volume type: path=[%s], velmerr=0x%04X", s.szVolumePath, VLIBCErrGet());
        } else if (info.kind == VOLUME_KIND_USB || info.kind == VOLUME_KIND_SATA) {
            s.externalVolume = 1;
        }
    }
    return ret;
}
