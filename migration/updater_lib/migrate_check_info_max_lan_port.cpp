/*
 * Copies maxlanport from the default settings over the current value. It is carried as text and
 * not checked to be a number, and running the step again writes the same value as long as the
 * defaults stay the same.
 */
#include "common/diag.h"
#include "setting_files.h"
#include "velm/core/file.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

// The number of LAN ports is the model's: copied from the defaults.
extern "C" int MigrateCheckInfoMaxLanPort(void) {
    constexpr char kStep[] = "MigrateCheckInfoMaxLanPort";
    char value[32] = "";
    // A result of 0 or less ends the step before the write, so the current setting is kept when
    // the defaults supply no value.
    if (VLIBCFileGetKeyValue(velm::migration::kSettingDefaults, "maxlanport", value, sizeof value, 0) <= 0) {
        VELM_LOG(LOG_ERR, "[%s] failed to get maxlanport from /etc.defaults/velminfo.conf errno=" VELM_ERR_FMT, kStep,
                 VELM_ERR_ARGS);
        VELM_LOG(LOG_ERR, "[%s] %s !", kStep, "Failed");
        return -1;
    }
    if (VLIBCFileSetKeyValue(velm::migration::kSettings, "maxlanport", value, velm::migration::kQuotedLine) < 0) {
        VELM_LOG(LOG_ERR, "[%s] failed to set maxlanport(%s) into /etc/velminfo.conf errno=" VELM_ERR_FMT, kStep, value,
                 VELM_ERR_ARGS);
        VELM_LOG(LOG_ERR, "[%s] %s !", kStep, "Failed");
        return -1;
    }
    VELM_LOG(LOG_ERR, "[%s] %s !", kStep, "Success");
    return 0;
}
