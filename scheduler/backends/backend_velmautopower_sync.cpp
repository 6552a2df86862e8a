/*
 * Brings the hardware and the crontab in line with the stored power entries. Power-on goes to the
 * hardware first, and if that fails the crontab is not touched. Power-off entries are then read
 * and written as crontab lines that run the check command.
 */
#include <cstring>
#include <vector>

#include "common/diag.h"
#include "scheduler/backend_internal.h"
#include "velm/core/file.h"
#include "velm/scheduler/schedule.h"

VELM_SOURCE_NAME("backend_velmautopower");

namespace {

// Bounds the removal loop, so it ends even if the call keeps reporting a removed line.
constexpr int kMaxRemovals = 100;

// Drops the old power-off lines, then appends one line per enabled entry.
bool write_poweroff_lines(const std::vector<AUTO_POWER_ENTRY> &entries) {
    bool ok = true;
    for (int i = 0; i < kMaxRemovals; ++i) {
        const int removed = VLIBCFileSetLine(VELM_CRONTAB_PATH, VELM_POWEROFF_CHECK_PATH, nullptr, 0);
        if (removed == 0) break;
        if (removed < 0) {
            VELM_LOG(LOG_ERR, "Failed to remove line in crontab (0x%x)", VLIBCErrGet());
            ok = false;
            break;
        }
    }
    // A failed step is remembered in ok but does not stop the later ones, so the enabled entries
    // are still written and the caller still gets false.
    if (VELMUpdateCrontab(VELM_POWEROFF_CHECK_PATH, nullptr, 1) != 0) {
        VELM_LOG(LOG_ERR, "Failed to kill crontab task (0x%x)", VLIBCErrGet());
        ok = false;
    }
    for (const AUTO_POWER_ENTRY &e : entries) {
        if (e.enabled == 0) continue;
        VELMSCHEDULE schedule{};
        strcpy(schedule.szCommand, VELM_POWEROFF_CHECK_PATH);
        schedule.uWeekdays = e.weekdays;
        // Equal first and last hours with interval 0 describe a single run a day.
        schedule.iHour = schedule.iLastHour = e.hour;
        schedule.iInterval = 0;
        schedule.iMinute = e.minute;
        if (VELMScheduleSet(&schedule, 1) == -1) {
            VELM_LOG(LOG_ERR, "VELMScheduleSet Error %d", VLIBCErrGet());
            ok = false;
        }
    }
    return ok;
}

}  // namespace

extern "C" int velmautopower_sync(void) {
    if (VELMExternalAutoPowerOnSet() < 0) {
        VELM_LOG(LOG_ERR, "set auto poweron failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    std::vector<AUTO_POWER_ENTRY> entries;
    if (!velm::scheduler::read_power_section(VELM_POWER_OFF, entries)) {
        VELM_LOG(LOG_ERR, "get auto power off failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    if (!write_poweroff_lines(entries)) {
        VELM_LOG(LOG_ERR, "Set Power Off Schedule ERROR! " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    return 0;
}
