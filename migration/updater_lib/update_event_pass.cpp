// The event mail password: from plain text to the older stored form, and
// from the older to the current stored form. The current form reads back
// as itself, so a second run of either step changes nothing.
#include <cstring>

#include "common/diag.h"
#include "setting_files.h"
#include "step_helpers.h"
#include "velm/core/base64.h"
#include "velm/core/file.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

using velm::migration::kSettings;

extern "C" int UpdateEventPassToCrypted(void) {
    char plain[4095] = "";
    if (VLIBCFileGetKeyValue(kSettings, "eventpass", plain, sizeof plain, 0) <= 0 || plain[0] == '\0') return 0;
    char scrambled[4095];
    if (BufCryptLenCheck(plain, scrambled, sizeof scrambled) != 0) return -1;
    // The older form stops at the first 0 byte of the scrambled text.
    const char *stored = VELMEncodingBase64EncodeStr(scrambled, static_cast<int>(std::strlen(scrambled)) + 1);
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
    char stored[4096] = "";
    if (VLIBCFileGetKeyValue(kSettings, "eventpasscrypted", stored, sizeof stored, 0) <= 0 || stored[0] == '\0') return 0;
    char current[4096];
    if (velm::migration::reencrypt_password(stored, current, sizeof current) != 0) return -1;
    if (std::strcmp(current, stored) == 0) {
        VELM_LOG(LOG_INFO, "event mail password in the current form already");
        return 0;
    }
    if (VLIBCFileSetKeyValue(kSettings, "eventpasscrypted", current, velm::migration::kQuotedLine) < 0) {
        VELM_LOG(LOG_ERR, "VLIBCFileSetKeyValue failed");
        return -1;
    }
    return 0;
}
