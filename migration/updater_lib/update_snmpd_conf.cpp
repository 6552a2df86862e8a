#include <cerrno>
#include <cstring>
#include <string>

#include "common/diag.h"
#include "common/rewrite.h"
#include "setting_files.h"
#include "step_helpers.h"
#include "velm/core/file.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

namespace {

constexpr char kConf[] = "/usr/velm/etc/snmpd.conf";

// The community of the appliance's own tools: a setting of four lower-case
// letters among the defaults, "hunb" unless set.
std::string community() {
    char value[16] = "";
    if (VLIBCFileGetKeyValue(velm::migration::kSettingDefaults, "snmp_local_community", value, sizeof value, 0) > 0 &&
        std::strlen(value) == 4 && std::strspn(value, "abcdefghijklmnopqrstuvwxyz") == 4) {
        return value;
    }
    return "hunb";
}

}  // namespace

// Local read-only SNMP access for the appliance's own tools: one line, kept
// once (a second run finds it).
extern "C" int UpdateSnmpdConf(void) {
    const std::string line = "rocommunity " + community() + " localhost\n";
    std::string old;
    (void)velm::migration::read_whole(kConf, old);  // a missing file reads as empty
    if (old == line || old.find("\n" + line) != std::string::npos) {
        VELM_LOG(LOG_INFO, "%s grants local access already", kConf);
        return 0;
    }
    const bool keep = VLIBCFileCheckKeyValue(velm::migration::kSettings, "runsnmpd", "yes", 0) == 1;
    velm::Rewrite::Options options;
    options.mode = 0644;
    options.source = kVelmSourceName;
    const std::string text = keep ? old + "\n" + line : line;
    if (velm::Rewrite::replace(kConf, text, velm::Rewrite::Missing::DefaultOwner, options) != 0) {
        VELM_LOG(LOG_ERR, "fail to open [%s]! errno=%d/%m", kConf, errno);
        return -1;
    }
    return 0;
}
