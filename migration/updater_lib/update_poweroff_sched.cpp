#include <syslog.h>

#include <cstdio>

#include "common/diag.h"
#include "velm/migration.h"
#include "velm/scheduler/schedule.h"

VELM_SOURCE_NAME("updater_lib");

// Scheduled power-offs first check whether the appliance may go down.
extern "C" int UpdatePoweroffSched(void) {
    static const char kOld[] = "/sbin/poweroff";
    VELMSCHEDULE schedule{};
    int found;
    while ((found = VELMScheduleGet(kOld, &schedule)) == 1) {
        std::snprintf(schedule.szCommand, sizeof schedule.szCommand, "%s",
                      "/usr/velm/bin/velm_poweroff_feasible_check");
        // Append before removing: a failure keeps the old line, and a line
        // that cannot be removed ends the loop instead of being found again.
        if (VELMScheduleSetNoHup(&schedule, 1) != 0 || VELMScheduleRemoveNoHup(kOld) != 0) {
            VELM_LOG(LOG_ERR, "Failed to update poweroff task");
            return -1;
        }
        schedule = VELMSCHEDULE{};
    }
    if (found < 0) {
        VELM_LOG(LOG_ERR, "Failed to get poweroff task");
        return -1;
    }
    return 0;
}
