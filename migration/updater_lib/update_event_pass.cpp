// The event mail password: from plain text to the older stored form, and
// from the older to the current stored form. The current form is left as it
// is, so a second run of either step changes nothing.
#include <cstring>

#include "common/diag.h"
#include "setting_files.h"
#include "step_helpers.h"
#include "velm/core/base64.h"
#include "velm/core/file.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

using velm::migration::kSettings;

namespace {
constexpr char kToCurrentStep[] = "UpdateEventPassCrypt";
}  // namespace

extern "C" int UpdateEventPassToCrypted(void) {
    char plain[4095] = "";
    if (VLIBCFileGetKeyValue(kSettings, "eventpass", plain, sizeof plain, 0) <= 0 || plain[0] == '\0') return 0;
    char scrambled[4095];
    if (BufCryptLenCheck(plain, scrambled, sizeof scrambled) != 0) return -1;
    const char *stored = nullptr;
    char current[4096];
    if (std::strlen(scrambled) == std::strlen(plain)) {
        // The older form stops at the first 0 byte of the scrambled text.
        // The next step converts what is written here, also after a run
        // that found nothing for it to do.
        if (velm::migration::clear_step_done(kToCurrentStep) != 0) return -1;
        stored = VELMEncodingBase64EncodeStr(scrambled, static_cast<int>(std::strlen(scrambled)) + 1);
    } else {
        // The scrambled text holds a 0 byte, where the older form would cut
        // the password: it is stored whole in the current form, which the
        // next step then leaves alone (its marker goes first, so that a
        // failure here runs this step again, never that one on this text).
        if (velm::migration::mark_step_done(kToCurrentStep) != 0) return -1;
        stored = VLIBCryptSzEncrypt(plain, current, sizeof current);
    }
    if (!stored || VLIBCFileSetKeyValue(kSettings, "eventpasscrypted", stored, velm::migration::kQuotedLine) < 0) {
        VELM_LOG(LOG_ERR, "VLIBCFileSetKeyValue failed");
        return -1;
    }
    if (VLIBCFileRemoveKey(kSettings, "eventpass") < 0) {
        VELM_LOG(LOG_ERR, "VLIBCFileRemoveKey failed");
        return -1;
    }
    return 0;
}

extern "C" int UpdateEventPassCrypt(void) {
    using velm::migration::ConfFile;
    const ConfFile file = velm::migration::conf_file_state(kSettings);
    if (file == ConfFile::Unusable) return -1;
    char stored[4096] = "";
    const int got = file == ConfFile::Absent
                        ? 0
                        : VLIBCFileGetKeyValue(kSettings, "eventpasscrypted", stored, sizeof stored, 0);
    if (got < 0) {
        VELM_LOG(LOG_ERR, "failed to read the event mail password, left as it is" VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    if (got == 0 || stored[0] == '\0') {
        VELM_LOG(LOG_INFO, "no event mail password to convert");
        return velm::migration::mark_step_done(kToCurrentStep);
    }
    char current[4096];
    const int converted = velm::migration::convert_stored_password(kToCurrentStep, stored, current, sizeof current);
    if (converted < 0) return -1;
    if (converted > 0 && VLIBCFileSetKeyValue(kSettings, "eventpasscrypted", current, velm::migration::kQuotedLine) < 0) {
        VELM_LOG(LOG_ERR, "VLIBCFileSetKeyValue failed");
        return -1;
    }
    return velm::migration::mark_step_done(kToCurrentStep);
}
