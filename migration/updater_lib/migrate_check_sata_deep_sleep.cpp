#include "common/diag.h"
#include "setting_files.h"
#include "velm/core/file.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

using velm::migration::kSettings;

// A model without disk deep sleep has no such keys among its defaults: the
// current settings then drop them too. A key that could not be removed
// fails the step: it runs again at the next boot.
extern "C" int MigrateCheckSataDeepSleep(void) {
    char value[8];
    if (VLIBCFileGetKeyValue(velm::migration::kSettingDefaults, "sata_deep_sleep_en", value, sizeof value, 0) != 0) return 0;
    int result = 0;
    if (VLIBCFileRemoveKey(kSettings, "sata_deep_sleep_en") < 0) {
        VELM_LOG(LOG_ERR, "Failed to VLIBCFiIleRemoveKey: %s", "sata_deep_sleep_en");
        result = -1;
    }
    if (VLIBCFileRemoveKey(kSettings, "satadeepsleeptimer") < 0) {
        VELM_LOG(LOG_ERR, "Failed to VLIBCFileRemoveKey: %s", "satadeepsleeptimer");
        result = -1;
    }
    return result;
}
