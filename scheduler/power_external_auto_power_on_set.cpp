#include "common/diag.h"
#include "scheduler/power_internal.h"
#include "velm/scheduler/power.h"

VELM_SOURCE_NAME("external_auto_power_on_set");

int VELMExternalAutoPowerOnSet(void) {
    AUTO_POWER_ENTRY entries[VELM_POWER_ENTRY_MAX];
    const int count = VELMAutoPowerConfGet(VELM_POWER_ON, VELM_POWER_ENTRY_MAX, entries);
    if (count < 0) return -1;

    AUTO_POWER_ON_RECORD record{};
    for (int i = 0; i < count; ++i) {
        // A damaged entry cannot be programmed; the others still are.
        if (entries[i].enabled != 1 || !velm::scheduler::power::entry_usable(entries[i], VELM_POWER_ON)) continue;
        record.entries[record.count++] = {entries[i].minute, entries[i].hour, entries[i].weekdays};
    }
    record.enabled = record.count > 0 ? 1 : 0;

    // The schedule goes in even when the energy-saving bits cannot be set.
    VELMExternalModifyEupStatus();
    if (VELMExternalAutoPowerOnHwSet(&record) < 0) {
        VELM_LOG(LOG_ERR, "set auto poweron fail");
        return -1;
    }
    return 0;
}
