/*
 * Turns the recycle bin on for "home" and the enumerated shares when the global key reads "yes",
 * then drops the key; with another value or none it only drops the key.
 */
#include "common/diag.h"
#include "common/owners.h"
#include "velm/accounts/share.h"
#include "velm/core/file.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

// The old appliance-wide recycle-bin switch becomes each share's own
// setting; the switch goes once every share has it.
extern "C" int UpdateRecycleBinConf(void) {
    static constexpr char kInfo[] = "/etc/velminfo.conf";
    static constexpr char kKey[] = "cifs_recycle_bin_enabled";
    if (VLIBCFileCheckKeyValue(kInfo, kKey, "yes", 0) != 1) {
        if (VLIBCFileRemoveKey(kInfo, kKey) < 0) VELM_LOG(LOG_ERR, "Failed to remove [%s]", kKey);
        return 0;
    }
    velm::SzListOwner shares(VLIBCSzListAlloc(1024));
    // The chain stops at the first failure, which also skips the loop below and leaves the key in
    // place for another run.
    bool ok = shares && VELMShareEnum(shares.addr(), 0x307) >= 0 && VELMRecycleStatusSet("home", 1) == 0;
    for (int i = 0; ok && VLIBCSzListGet(shares.get(), i); ++i)
        ok = VELMRecycleStatusSet(VLIBCSzListGet(shares.get(), i), 1) == 0;
    if (!ok) {
        VELM_LOG(LOG_ERR, "Upgrade recycle bin conf failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    VLIBCFileRemoveKey(kInfo, kKey);
    return 0;
}
