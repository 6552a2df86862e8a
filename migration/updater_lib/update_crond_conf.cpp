#include <regex.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "diag.h"
#include "step_helpers.h"
#include "velm/migration.h"
#include "velm/scheduler/schedule.h"

VELM_SOURCE_NAME("updater_lib");

namespace {

// Drops the crontab lines matching a basic regular expression (as grep -v
// does), through a private scratch file. false when nothing was written.
bool drop_lines(const char *pattern, bool &moved) {
    moved = false;
    regex_t re;
    if (regcomp(&re, pattern, REG_NOSUB) != 0) return false;
    FILE *in = std::fopen(VELM_CRONTAB_PATH, "r");
    char scratch[] = "/tmp/crontab_tmp.XXXXXX";
    const int fd = in ? mkstemp(scratch) : -1;
    FILE *out = fd >= 0 ? fdopen(fd, "w") : nullptr;
    bool ok = out != nullptr;
    if (ok) {
        char *line = nullptr;
        size_t cap = 0;
        ssize_t len;
        while ((len = getline(&line, &cap, in)) >= 0) {
            if (len > 0 && line[len - 1] == '\n') line[len - 1] = '\0';
            const bool match = regexec(&re, line, 0, nullptr, 0) == 0;
            if (len > 0 && line[len - 1] == '\0') line[len - 1] = '\n';
            if (!match && std::fwrite(line, 1, static_cast<size_t>(len), out) != static_cast<size_t>(len)) ok = false;
        }
        std::free(line);
        ok = fchmod(fd, 0644) == 0 && ok;
        ok = std::fclose(out) == 0 && ok;
    } else if (fd >= 0) {
        close(fd);
    }
    if (in) std::fclose(in);
    regfree(&re);
    if (ok) moved = velm::migration::move_path(scratch, VELM_CRONTAB_PATH) == 0;
    if (fd >= 0 && !moved) unlink(scratch);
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
