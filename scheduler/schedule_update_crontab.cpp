#include <sys/stat.h>

#include "common/diag.h"
#include "scheduler/internal.h"
#include "velm/core/file.h"

VELM_SOURCE_NAME("crontab_update_crontab");

using namespace velm::scheduler;

extern "C" int VELMUpdateCrontab(const char *szCommand, const char *szLine, int bHup) {
    // An empty command matches every line; a line break would add a line to
    // a file whose lines run as root.
    if (!command_usable(szCommand, VELM_SCHEDULE_LINE_MAX + 1) || (szLine && has_line_break(szLine))) {
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    if (szLine) {
        // Sized for the longest line the schedule writers make, so any of
        // their lines can be replaced.
        char current[VELM_SCHEDULE_LINE_MAX + 1];
        const int found = VLIBCFileGetLine(VELM_CRONTAB_PATH, szCommand, current, sizeof(current), 0);
        if (found < 0) {
            syslog(LOG_ERR, "%s (%d) Failed to get line in crontab (0x%x)", __func__, __LINE__, VLIBCErrGet());
            return -1;
        }
        if (found > 0) {
            if (VLIBCFileSetLine(VELM_CRONTAB_PATH, szCommand, szLine, 0) <= 0) {
                syslog(LOG_ERR, "%s (%d) Failed to set line in crontab (0x%x)", __func__, __LINE__, VLIBCErrGet());
                return -1;
            }
        } else if (VLIBCFileAddLine(VELM_CRONTAB_PATH, nullptr, szLine, VLIBC_LINE_AFTER) <= 0) {
            syslog(LOG_ERR, "%s (%d) Failed to add line in crontab (0x%x)", __func__, __LINE__, VLIBCErrGet());
            return -1;
        }
    } else if (VLIBCFileSetLine(VELM_CRONTAB_PATH, szCommand, nullptr, 0) < 0) {
        syslog(LOG_ERR, "%s (%d) Failed to remove line in crontab (0x%x)", __func__, __LINE__, VLIBCErrGet());
        return -1;
    }
    chmod(VELM_CRONTAB_PATH, 0644);
    if (bHup == 1 && hup_crond() != 0) {
        VELM_LOG(LOG_ERR, "Failed to hup cornd");
    }
    return 0;
}
