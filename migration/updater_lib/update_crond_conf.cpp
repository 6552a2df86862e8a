#include <regex.h>
#include <syslog.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "common/diag.h"
#include "common/lines.h"
#include "common/rewrite.h"
#include "step_helpers.h"
#include "velm/migration.h"
#include "velm/scheduler/schedule.h"

VELM_SOURCE_NAME("updater_lib");

namespace {

// Drops the crontab lines matching a basic regular expression (as grep -v
// does). false when nothing was written; `moved` once the new file is in place.
bool drop_lines(const char *pattern, bool &moved) {
    moved = false;
    regex_t re;
    if (regcomp(&re, pattern, REG_NOSUB) != 0) return false;
    velm::Rewrite::Options options;
    options.mode = 0644;
    options.source = kVelmSourceName;
    velm::Rewrite crontab(VELM_CRONTAB_PATH, options);
    bool ok = crontab.open();
    if (ok) {
        velm::LineReader reader(crontab.in());
        std::string_view line;
        std::string text;
        while (reader.next(line)) {
            text.assign(line.substr(0, line.size() - (line.ends_with('\n') ? 1 : 0)));
            if (regexec(&re, text.c_str(), 0, nullptr, 0) == 0) continue;
            if (std::fwrite(line.data(), 1, line.size(), crontab.out()) != line.size()) ok = false;
        }
    }
    regfree(&re);
    if (ok) moved = crontab.commit();
    return ok;
}

}  // namespace

// Two jobs of older builds are gone from the crontab.
extern "C" int UpdateCrondConf(void) {
    bool moved;
    if (!drop_lines("vacuumdb", moved) || !moved) VELM_LOG(LOG_ERR, "Failed to remove vacuumdb from crontab.");
    if (!drop_lines("/bin/rm -f /var/log/\\*.html", moved))
        VELM_LOG(LOG_ERR, "Failed to remove \"rm -f /var/log/\\*.html\" from crontab.");
    else if (!moved)
        VELM_LOG(LOG_ERR, "Failed to remove \"rm -f /var/log/*.html\" from crontab.");
    VELM_LOG(LOG_ERR, "%s", "UpdateCrondConf");
    return 0;
}
