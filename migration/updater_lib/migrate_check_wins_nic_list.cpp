#include <string>

#include "common/diag.h"
#include "common/owners.h"
#include "velm/accounts/domain.h"
#include "velm/core/str.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

// The interfaces the file service registers its name on: a card that is
// gone (moved to another slot, removed) leaves the list.
extern "C" int MigrateCheckWinsNicList(void) {
    velm::SzListOwner nics(VLIBCSzListAlloc(1024));
    if (!nics) return -1;
    VELM_WIN_ADVCONF conf;
    if (VELMWinGetAdvConf(&conf) != 0) return -1;
    if (!*conf.szRegisterNic) {
        VELM_LOG(LOG_INFO, "No interface list to check");
        return 0;
    }
    const int count = VLIBCStrSep(conf.szRegisterNic, ",", nics.addr());
    if (count < 0) return -1;
    const int left = VELMWinCheckNic(nics.get());
    if (left < 0) return -1;
    if (left == count) return 0;
    std::string kept;
    for (int i = 0; i < left; ++i) kept += (i ? "," : "") + std::string(VLIBCSzListGet(nics.get(), i));
    std::snprintf(conf.szRegisterNic, sizeof conf.szRegisterNic, "%s", kept.c_str());
    return VELMWinSetAdvConf(&conf, VELM_WIN_ADVCONF_DOMAIN) == 0 ? 0 : -1;
}
