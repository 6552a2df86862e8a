#include <cstdio>
#include <string_view>

#include "common/diag.h"
#include "common/lines.h"
#include "common/owners.h"
#include "step_helpers.h"
#include "velm/core/proc.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

namespace {

// Group 1023 is the web server's group already (an earlier run made it): its
// members must then keep their group id.
bool http_group_exists() {
    velm::UniqueFile group(std::fopen("/etc/group", "re"));
    if (!group) return false;
    velm::LineReader reader(group.get());
    while (const char *line = reader.next_text()) {
        const std::string_view text(line);
        if (text.starts_with("http:") && text.substr(text.find(':', 5) + 1).starts_with("1023:")) return true;
    }
    return false;
}

}  // namespace

// The web server gets its own account and group at id 1023; accounts whose
// group id was the old "nobody" group 1023 move to the new nobody group 99.
extern "C" int UpdateHttpNobodyUser(void) {
    if (http_group_exists()) {
        VELM_LOG(LOG_INFO, "Group 1023 is the http group already, no old nobody group to migrate");
    } else if (VLIBCExecWait("/bin/sed", "-i", "s;\\(\\(.*[:]\\)\\{3\\}\\)1023:;\\199:;g", "/etc/passwd", nullptr) != 0) {
        VELM_LOG(LOG_ERR, "failed to migrate old nobody group [%m]" VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    if (velm::migration::add_system_user("http", 1023, 1023, "/var/services/web", "/bin/false") != 0 ||
        velm::migration::add_system_user("nobody", 99, 99, "/", "/bin/false") != 0) {
        return -1;
    }
    if (ReplaceOrAddLine("/etc/group_desc", "http:", "http:System default group for Web services") != 0) {
        VELM_LOG(LOG_ERR, "failed to add description for group http [%m]" VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    return 0;
}
