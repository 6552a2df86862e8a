/*
 * Replaces, adds or removes a line of ntp.conf found by a match text. A null new line selects
 * removal; otherwise the file is searched first, and the outcome decides between rewriting the
 * matching line and adding a new one. File failures are logged with the library's error code and
 * returned as -1.
 */
#include <syslog.h>

#include "common/diag.h"
#include "services/time/internal.h"
#include "velm/core/file.h"
#include "velm/services/time.h"

VELM_SOURCE_NAME("time_update_conf");

using namespace velm::timezone;

namespace {

constexpr char kOperation[] = "VELMTimeUpdateConf";

// A matching line this long or longer is refused: it is no line this
// operation wrote.
constexpr int kLineSize = 128;

int put_line(const char *szMatch, const char *szLine) {
    char current[kLineSize];
    // The text read is not used, only whether a line matched.
    int found = VLIBCFileGetLine(kNtpConf, szMatch, current, sizeof current, 0);
    if (found < 0) {
        syslog(LOG_ERR, "%s (%d) Failed to get line in ntp.conf (0x%x)", kOperation, __LINE__, VLIBCErrGet());
        return -1;
    }
    if (found > 0) {
        if (VLIBCFileSetLine(kNtpConf, szMatch, szLine, 0) != 1) {
            syslog(LOG_ERR, "%s (%d) Failed to set line in ntp.conf (0x%x)", kOperation, __LINE__, VLIBCErrGet());
            return -1;
        }
        return 0;
    }
    if (VLIBCFileAddLine(kNtpConf, nullptr, szLine, VLIBC_LINE_AFTER) != 1) {
        syslog(LOG_ERR, "%s (%d) Failed to add line in ntp.conf (0x%x)", kOperation, __LINE__, VLIBCErrGet());
        return -1;
    }
    return 0;
}

int remove_line(const char *szMatch) {
    // Only a negative result fails here, while put_line demands exactly 1, so a 0 passes as done.
    if (VLIBCFileSetLine(kNtpConf, szMatch, nullptr, 0) < 0) {
        syslog(LOG_ERR, "%s (%d) Failed to remove line in ntp.conf (0x%x)", kOperation, __LINE__, VLIBCErrGet());
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int VELMTimeUpdateConf(const char *szMatch, const char *szLine) {
    if (!szMatch) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    return szLine ? put_line(szMatch, szLine) : remove_line(szMatch);
}
