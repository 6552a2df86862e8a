#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "common/diag.h"
#include "common/named_lock.h"
#include "common/rewrite.h"
#include "platform/kernel_timezone.h"
#include "services/time/internal.h"
#include "velm/core/file.h"
#include "velm/core/lock.h"
#include "velm/core/proc.h"
#include "velm/services/time.h"

VELM_SOURCE_NAME("zone_set");

using namespace velm::timezone;

namespace {

constexpr char kOperation[] = "VELMZoneSet";

// A name that stays inside the zone directory and fits on one line of the
// files it is written to.
bool is_zone_name(std::string_view name) {
    if (name.empty() || name.size() > kZoneNameMax || name.front() == '/') return false;
    if (name.find_first_of("\r\n") != std::string_view::npos) return false;
    for (size_t start = 0; start <= name.size();) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

// Flushes, syncs and closes, logging each failure; true when all succeeded.
bool finish_file(FILE *fp) {
    bool ok = true;
    if (std::fflush(fp) != 0 || std::ferror(fp)) {
        syslog(LOG_ERR, "%s(%d): fflush failed", kOperation, __LINE__);
        ok = false;
    }
    if (fsync(fileno(fp)) != 0) {
        syslog(LOG_ERR, "%s(%d): fsync failed", kOperation, __LINE__);
        ok = false;
    }
    if (std::fclose(fp) != 0) {
        syslog(LOG_ERR, "%s(%d): fclose failed", kOperation, __LINE__);
        ok = false;
    }
    return ok;
}

// Every program reads these files: each is replaced whole (a new file
// beside it, synced, renamed over it), so a full /etc leaves the old one,
// never a cut one. The new file owes nothing to the old.
velm::Rewrite::Options whole_file() {
    velm::Rewrite::Options options;
    options.fresh = true;
    options.mode = 0644;
    options.source = kVelmSourceName;
    return options;
}

// The zone file copied to "/etc/localtime"; 0 or -1.
int copy_zone(const std::string &zone_file) {
    // "/etc/localtime" may link into the zone database, which no zone change
    // writes: the link itself is replaced.
    velm::Rewrite::Options options = whole_file();
    options.replace_link = true;
    velm::Rewrite localtime(kLocaltime, options);
    const bool copied = localtime.open(velm::Rewrite::Missing::DefaultOwner) &&
                        VLIBCExecWait("/bin/cp", "-f", zone_file.c_str(), localtime.scratch_path().c_str(), nullptr) == 0;
    if (!copied || !localtime.commit()) {
        const std::string command = "/bin/cp -f " + zone_file + " " + kLocaltime;
        syslog(LOG_ERR, "%s(%d): call system[%s] failed", kOperation, __LINE__, command.c_str());
        return VLIBC_FAIL(VELMERR_UNKNOWN);
    }
    return 0;
}

// "/etc/TZ" gets the short form of the zone; every failure is only logged.
void write_short_zone(const char *zone) {
    char short_zone[kShortZoneSize] = "";
    if (VLIBCFileGetKeyValue(kZoneShortList, zone, short_zone, sizeof short_zone, 0) <= 0) {
        syslog(LOG_ERR, "%s (%d) Failed to get the short zone [%s] from [%s]", kOperation, __LINE__, zone,
               kZoneShortList);
        return;
    }
    if (velm::Rewrite::replace(kShortZoneFile, std::string(short_zone) + "\n", velm::Rewrite::Missing::DefaultOwner,
                               whole_file()) != 0)
        syslog(LOG_ERR, "%s(%d): replace %s failed", kOperation, __LINE__, kShortZoneFile);
}

// Writes the clock settings through a temporary file beside them (a name of
// its own, so nothing planted at a fixed name is followed); 0 or -1. Settings
// kept as a link stay a link: one root alone controls is written through
// (the file it names replaced, beside itself), any other is refused.
int write_clock(const char *zone, bool utc) {
    const std::optional<std::string> clock = velm::root_link_target(kClockFile);
    if (!clock) {
        syslog(LOG_ERR, "%s(%d): SZF_CLOCK is a link that may not be followed", kOperation, __LINE__);
        return VLIBC_FAIL(VELMERR_OPEN);
    }
    velm::TempFile scratch(*clock + ".tmp.XXXXXX");
    // Other programs read the settings.
    FILE *fp = scratch && fchmod(scratch.fd(), 0644) == 0 ? scratch.stream().release() : nullptr;
    if (!fp) {
        syslog(LOG_ERR, "%s(%d): fopen SZF_CLOCK_TMP failed", kOperation, __LINE__);
        return VLIBC_FAIL(VELMERR_OPEN);
    }
    std::fprintf(fp, "ZONE=Timezone/%s\nUTC=%s\nARC=false\n", zone, utc ? "true" : "false");
    if (!finish_file(fp)) return VLIBC_FAIL(VELMERR_WRITE);
    if (!scratch.rename_to(clock->c_str())) {
        syslog(LOG_ERR, "%s(%d): rename SZF_CLOCK_TMP failed", kOperation, __LINE__);
        return VLIBC_FAIL(VELMERR_RENAME);
    }
    return 0;
}

}  // namespace

extern "C" int VELMZoneSet(const char *szZone, int /*blDayLightSaving*/) {
    velm::NamedLock lock(VLIBC_LOCK_VELMINFO | VLIBC_LOCK_MODE_EXCLUSIVE | VLIBC_LOCK_MODE_NONBLOCK, 5);
    if (!lock.held()) {
        syslog(LOG_ERR, "%s(%d): lock file failed", kOperation, __LINE__);
        return -1;
    }
    if (!szZone) {
        syslog(LOG_ERR, "%s(%d): szZone input null", kOperation, __LINE__);
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    // Kwajalein is kept as Fiji, whose rules the appliance ships.
    const char *zone = std::string_view(szZone) == "Kwajalein" ? "Fiji" : szZone;

    const std::string zone_file = std::string(kZoneDir) + zone;
    struct stat st;
    if (!is_zone_name(zone) || lstat(zone_file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        syslog(LOG_ERR, "%s(%d): stat [%s] failed", kOperation, __LINE__, zone_file.c_str());
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }

    if (copy_zone(zone_file) != 0) return -1;

    if (VLIBCFileSetKeyValue(kSettingsFile, kZoneKey, zone, VLIBC_KEYVALUE_QUOTED_FORMAT) != 1)
        syslog(LOG_ERR, "%s(%d): set key value failed for timezone [%s]", kOperation, __LINE__, zone);

    write_short_zone(zone);

    // Load the new zone first, so that the clock file's flag and the
    // kernel's offset are those of the zone just selected.
    tzset();
    if (write_clock(zone, daylight != 0) != 0) return -1;

    if (velm::platform::set_kernel_timezone(static_cast<int>(timezone / 60), 0) != 0)
        syslog(LOG_ERR, "%s(%d): settimeofday failed, %m", kOperation, __LINE__);
    return 1;
}
