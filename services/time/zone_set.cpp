#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "common/diag.h"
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

// The settings lock, held for the length of one call.
class SettingsLock {
public:
    SettingsLock()
        : held_(VLIBCFileLock(VLIBC_LOCK_VELMINFO | VLIBC_LOCK_MODE_EXCLUSIVE | VLIBC_LOCK_MODE_NONBLOCK, 5) == 0) {}
    ~SettingsLock() {
        if (held_) VLIBCFileUnlock(VLIBC_LOCK_VELMINFO);
    }
    SettingsLock(const SettingsLock &) = delete;
    SettingsLock &operator=(const SettingsLock &) = delete;
    bool held() const { return held_; }

private:
    bool held_;
};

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

// "/etc/TZ" gets the short form of the zone; every failure is only logged.
void write_short_zone(const char *zone) {
    char short_zone[kShortZoneSize] = "";
    if (VLIBCFileGetKeyValue(kZoneShortList, zone, short_zone, sizeof short_zone, 0) <= 0) {
        syslog(LOG_ERR, "%s (%d) Failed to get the short zone [%s] from [%s]", kOperation, __LINE__, zone,
               kZoneShortList);
        return;
    }
    FILE *fp = std::fopen(kShortZoneFile, "w");
    if (!fp) {
        syslog(LOG_ERR, "%s(%d): fopen %s failed", kOperation, __LINE__, kShortZoneFile);
        return;
    }
    std::fprintf(fp, "%s\n", short_zone);
    finish_file(fp);
}

// Writes the clock settings through a temporary file beside them (a name of
// its own, so nothing planted at a fixed name is followed); 0 or -1.
int write_clock(const char *zone, bool utc) {
    velm::TempFile scratch(std::string(kClockTmpFile) + ".XXXXXX");
    // Other programs read the settings.
    FILE *fp = scratch && fchmod(scratch.fd(), 0644) == 0 ? scratch.stream().release() : nullptr;
    if (!fp) {
        syslog(LOG_ERR, "%s(%d): fopen SZF_CLOCK_TMP failed", kOperation, __LINE__);
        return VLIBC_FAIL(VELMERR_OPEN);
    }
    std::fprintf(fp, "ZONE=Timezone/%s\nUTC=%s\nARC=false\n", zone, utc ? "true" : "false");
    if (!finish_file(fp)) return VLIBC_FAIL(VELMERR_WRITE);
    if (!scratch.rename_to(kClockFile)) {
        syslog(LOG_ERR, "%s(%d): rename SZF_CLOCK_TMP failed", kOperation, __LINE__);
        return VLIBC_FAIL(VELMERR_RENAME);
    }
    return 0;
}

}  // namespace

extern "C" int VELMZoneSet(const char *szZone, int /*blDayLightSaving*/) {
    SettingsLock lock;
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

    if (VLIBCExecWait("/bin/cp", "-f", zone_file.c_str(), kLocaltime, nullptr) != 0) {
        const std::string command = "/bin/cp -f " + zone_file + " " + kLocaltime;
        syslog(LOG_ERR, "%s(%d): call system[%s] failed", kOperation, __LINE__, command.c_str());
        return VLIBC_FAIL(VELMERR_UNKNOWN);
    }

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
