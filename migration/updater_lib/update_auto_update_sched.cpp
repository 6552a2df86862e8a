#include <syslog.h>

#include <cstdio>

#include "common/diag.h"
#include "velm/core/error.h"
#include "velm/migration.h"
#include "velm/scheduler/schedule.h"

VELM_SOURCE_NAME("updater_lib");

// The automatic update runs the upgrade tool instead of the old script.
extern "C" int UpdateAutoUpdateSched(void) {
    static const char kOld[] = "/usr/velm/bin/autoupdate.php";
    VELMSCHEDULE schedule{};
    if (VELMScheduleGet(kOld, &schedule) != 1) return 0;
    std::snprintf(schedule.szCommand, sizeof schedule.szCommand, "%s", "/usr/velm/sbin/velmupgrade --fetch-all");
    // The new line is written first so a failure never loses the schedule.
    if (VELMScheduleSet(&schedule, 0) != 0) {
        VELM_LOG(LOG_ERR, "Fail to set autoupdate schedule. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    if (VELMScheduleRemove(kOld) != 0) {
        VELM_LOG(LOG_ERR, "Fail to remove autoupdate schedule. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    return 0;
}
