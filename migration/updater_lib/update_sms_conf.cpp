// The SMS notification settings: the retired provider "Orange" and the
// stored form of the password.
#include <sys/stat.h>

#include <cstring>
#include <initializer_list>

#include "common/diag.h"
#include "step_helpers.h"
#include "velm/core/file.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

namespace {
constexpr char kConf[] = "/usr/velm/etc/velmsms.conf";
constexpr char kSection[] = "velmsms";
constexpr char kPasswdStep[] = "UpdateSmsPasswdCrypt";
}  // namespace

// The "Orange" section is removed whichever provider is selected, but the settings are reset only
// when that provider is the selected one. A missing file counts as success.
extern "C" int UpdateSmsOrange(void) {
    struct stat st;
    if (stat(kConf, &st) != 0) {
        VELM_LOG(LOG_INFO, "no SMS settings in %s, nothing to convert", kConf);
        return 0;
    }
    if (VLIBCFileRemoveSection(kConf, "Orange") < 0) {
        VELM_LOG(LOG_ERR, "Failed to remove section [%s] from %s" VELM_ERR_FMT, "Orange", kConf, VELM_ERR_ARGS);
        return -1;
    }
    char server[64] = "";
    if (VLIBCFileGetSectionValue(kConf, kSection, "server", server, sizeof server) != 0) {
        VELM_LOG(LOG_ERR, "Failed to get section value [%s] from %s in %s" VELM_ERR_FMT, "server", kSection, kConf,
                 VELM_ERR_ARGS);
        return -1;
    }
    // The comparison is exact, so another provider keeps its user and password. After a completed
    // reset the server is "clickatell", and a later run returns here.
    if (std::strcmp(server, "Orange") != 0) return 0;
    struct Setting {
        const char *key, *value;
    };
    // sms_enable comes first, so that sending is set to "no" before the provider and its
    // credentials change.
    for (const Setting s : {Setting{"sms_enable", "no"}, Setting{"server", "clickatell"}, Setting{"user", ""},
                            Setting{"passwd", ""}}) {
        // The format writes a tab-indented, quoted line, such as sms_enable="no" after the tab.
        if (VLIBCFileSetSectionValue(kConf, kSection, s.key, s.value, "\t%s=\"%s\"\n") != 0) {
            VELM_LOG(LOG_ERR, "Failed to set section value [%s] from %s in %s" VELM_ERR_FMT, s.key, kSection, kConf,
                     VELM_ERR_ARGS);
            return -1;
        }
    }
    return 0;
}

// The current form is left as it is: a second run changes nothing.
extern "C" int UpdateSmsPasswdCrypt(void) {
    using velm::migration::ConfFile;
    const ConfFile file = velm::migration::conf_file_state(kConf);
    if (file == ConfFile::Unusable) return -1;
    char stored[4095] = "";
    // An absent file short-circuits the read. No library call has then set an error, so the code
    // below supplies "not found" itself instead of asking VLIBCErrGet.
    if (file == ConfFile::Absent || VLIBCFileGetSectionValue(kConf, kSection, "passwd", stored, sizeof stored) != 0) {
        const int err = file == ConfFile::Absent ? VELMERR_NOT_FOUND : VLIBCErrGet();
        if (err != VELMERR_NOT_FOUND && err != VELMERR_SECTION_NOT_FOUND) {
            VELM_LOG(LOG_ERR, "failed to read the SMS password, left as it is" VELM_ERR_FMT, VELM_ERR_ARGS);
            return -1;
        }
        VELM_LOG(LOG_INFO, "no SMS password to convert");
        // Having no password counts as done and leaves the marker, whereas the read failure above
        // returns without one.
        return velm::migration::mark_step_done(kPasswdStep);
    }
    char current[4095];
    // Negative means failure and ends the step without the marker; zero means there is nothing to
    // write back; a positive result means current holds the new form. The last two both end in
    // mark_step_done.
    const int converted = velm::migration::convert_stored_password(kPasswdStep, stored, current, sizeof current);
    if (converted < 0) return -1;
    if (converted > 0 && VLIBCFileSetSectionValue(kConf, kSection, "passwd", current, "%s=\"%s\"\n") != 0) {
        VELM_LOG(LOG_ERR, "VLIBCFileSetKeyValue failed");
        return -1;
    }
    return velm::migration::mark_step_done(kPasswdStep);
}
