#include <cstring>

#include "common/diag.h"
#include "setting_files.h"
#include "step_helpers.h"
#include "velm/core/file.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

namespace {

constexpr char kStep[] = "UpdateWarningPercent";
constexpr char kUnset[] = "0.01";

void read_or_default(const char *key, char (&value)[32]) {
    std::strcpy(value, kUnset);
    if (VLIBCFileGetKeyValue(velm::migration::kSettings, key, value, sizeof value, 0) <= 0) {
        std::strcpy(value, kUnset);
        VELM_LOG(LOG_ERR, "Failed to get key %s from file %s.", key, velm::migration::kSettings);
    }
}

bool write(const char *key, const char *value) {
    if (VLIBCFileSetKeyValue(velm::migration::kSettings, key, value, velm::migration::kQuotedLine) >= 0) return true;
    VELM_LOG(LOG_ERR, "Failed to Set key %s to file %s.", key, velm::migration::kSettings);
    return false;
}

// Rotates the three values of one family: usb takes sdcard's, sdcard takes
// esata's, esata takes usb's.
bool rotate(const char *usb, const char *sdcard, const char *esata) {
    char a[32], b[32];
    read_or_default(usb, a);
    read_or_default(sdcard, b);
    if (!write(usb, b)) return false;
    read_or_default(esata, b);
    if (!write(sdcard, b)) return false;
    return write(esata, a);
}

}  // namespace

// Former builds stored each external disk kind's warning threshold under
// the key of another kind. The values move once: a second rotation would
// scramble them again, and the values alone cannot tell whether they moved,
// so the step leaves its marker.
extern "C" int UpdateWarningPercent(void) {
    if (velm::migration::step_done(kStep)) {
        VELM_LOG(LOG_INFO, "%s done before, nothing to rotate", kStep);
        return 0;
    }
    if (!rotate("usb_disk_warning_percent", "sdcard_warning_percent", "esata_disk_warning_percent") ||
        !rotate("usb_partition_warning_percent", "sdcard_partition_warning_percent", "esata_partition_warning_percent")) {
        return -1;
    }
    return velm::migration::mark_step_done(kStep);
}
