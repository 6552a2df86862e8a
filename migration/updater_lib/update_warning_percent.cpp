#include <cstring>

#include "common/diag.h"
#include "common/rewrite.h"
#include "setting_files.h"
#include "step_helpers.h"
#include "velm/core/file.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

namespace {

constexpr char kStep[] = "UpdateWarningPercent";
constexpr char kUnset[] = "0.01";

void read_or_default(const char *file, const char *key, char (&value)[32]) {
    std::strcpy(value, kUnset);
    if (VLIBCFileGetKeyValue(file, key, value, sizeof value, 0) <= 0) {
        std::strcpy(value, kUnset);
        VELM_LOG(LOG_ERR, "Failed to get key %s from file %s.", key, velm::migration::kSettings);
    }
}

bool write(const char *file, const char *key, const char *value) {
    if (VLIBCFileSetKeyValue(file, key, value, velm::migration::kQuotedLine) >= 0) return true;
    VELM_LOG(LOG_ERR, "Failed to Set key %s to file %s.", key, velm::migration::kSettings);
    return false;
}

// Rotates the three values of one family: usb takes sdcard's, sdcard takes
// esata's, esata takes usb's.
bool rotate(const char *file, const char *usb, const char *sdcard, const char *esata) {
    char a[32], b[32];
    read_or_default(file, usb, a);
    read_or_default(file, sdcard, b);
    if (!write(file, usb, b)) return false;
    read_or_default(file, esata, b);
    if (!write(file, sdcard, b)) return false;
    return write(file, esata, a);
}

}  // namespace

// Former builds stored each external disk kind's warning threshold under
// the key of another kind. The values move once: a second rotation would
// scramble them again, and the values alone cannot tell whether they moved,
// so the step leaves its marker. All six keys move in a private copy of the
// settings that replaces them in one rename: a failed write leaves none
// moved and the step runs again, never a family half rotated.
extern "C" int UpdateWarningPercent(void) {
    if (velm::migration::step_done(kStep, velm::migration::kSettings)) {
        VELM_LOG(LOG_INFO, "%s done before, nothing to rotate", kStep);
        return 0;
    }
    if (!velm::migration::marker_usable(kStep)) return -1;
    switch (velm::migration::conf_file_state(velm::migration::kSettings)) {
        case velm::migration::ConfFile::Absent:
            VELM_LOG(LOG_ERR, "No %s, nothing to rotate", velm::migration::kSettings);
            return velm::migration::mark_step_done(kStep);
        case velm::migration::ConfFile::Unusable:
            return -1;
        case velm::migration::ConfFile::Regular:
            break;
    }
    velm::EditCopy settings(velm::migration::kSettings, kVelmSourceName);
    if (!settings.open()) {
        VELM_LOG(LOG_ERR, "Failed to copy %s" VELM_ERR_FMT, velm::migration::kSettings, VELM_ERR_ARGS);
        return -1;
    }
    if (!rotate(settings.path(), "usb_disk_warning_percent", "sdcard_warning_percent", "esata_disk_warning_percent") ||
        !rotate(settings.path(), "usb_partition_warning_percent", "sdcard_partition_warning_percent",
                "esata_partition_warning_percent")) {
        return -1;
    }
    return velm::migration::commit_once(settings, kStep, velm::migration::kSettings);
}
