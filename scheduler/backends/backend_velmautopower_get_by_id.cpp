/*
 * Looks up one power task by id. The id itself holds the entry's values, so decoding it yields the
 * entry, and the stored section is read only to confirm that it exists and to find its position.
 * The result is 1 when found, 0 when not, -1 on failure.
 */
#include <cstdio>
#include <vector>

#include "common/diag.h"
#include "scheduler/backend_internal.h"

VELM_SOURCE_NAME("backend_velmautopower");

extern "C" int velmautopower_get_by_id(long id, VELM_SCHED_TASK *pTask) {
    VLIBC_ARG_NONNULL(pTask, -1);
    pTask->backend = VELM_SCHED_BACKEND_VELMAUTOPOWER;
    AUTO_POWER_ENTRY entry;
    int section = 0;
    if (!velmautopower_id_decode(id, &entry, &section)) return 0;
    std::vector<AUTO_POWER_ENTRY> entries;
    if (!velm::scheduler::read_power_section(section, entries)) {
        VELM_LOG(LOG_ERR, "Get auto poweron conf failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    size_t pos = 0;
    while (pos < entries.size() && velmautopower_id_encode(&entries[pos], section) != id) ++pos;
    if (pos == entries.size()) return 0;

    // The defaults also set a name and an id of -1, so they must go in before the real ones. The
    // name uses the position from 0: the first power-on entry is "Poweron 0".
    if (velmautopower_get_default(pTask) < 0) {
        VELM_LOG(LOG_ERR, "Get default failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    snprintf(pTask->szName, sizeof(pTask->szName), "Power%s %d", section == VELM_POWER_ON ? "on" : "off",
             static_cast<int>(pos));
    pTask->id = static_cast<int32_t>(id);
    // get_from_psched computes the next trigger time as its last step.
    if (velmautopower_get_from_psched(pTask, &entry, section) < 0) {
        VELM_LOG(LOG_ERR, "Get task from Power schedule failed. id:[%ld]", id);
        return -1;
    }
    return 1;
}
