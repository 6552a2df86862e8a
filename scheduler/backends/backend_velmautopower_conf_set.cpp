/*
 * Adds, replaces or deletes one power entry. The id picks the section; the whole section is read,
 * changed in memory and written back in one call. A null task means delete. The result is 1 after
 * a write, 0 when the id does not decode or there is nothing to delete, and -1 on failure.
 */
#include <vector>

#include "common/diag.h"
#include "scheduler/backend_internal.h"

VELM_SOURCE_NAME("backend_velmautopower");

extern "C" int velmautopower_conf_set(long id, const VELM_SCHED_TASK *pTask) {
    int section = 0;
    if (!velmautopower_id_decode(id, nullptr, &section)) return 0;
    std::vector<AUTO_POWER_ENTRY> entries;
    if (!velm::scheduler::read_power_section(section, entries)) {
        VELM_LOG(LOG_ERR, "Get auto poweron conf failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    // Stored entries carry no id, so each is encoded again and compared; end() means no match,
    // which selects append for a write and "nothing to do" for a delete.
    auto found = entries.begin();
    while (found != entries.end() && velmautopower_id_encode(&*found, section) != id) ++found;

    if (pTask != nullptr) {
        AUTO_POWER_ENTRY entry;
        if (velmautopower_task_to_psched(&entry, pTask) < 0) {
            VELM_LOG(LOG_ERR, "Convert to autopower schedule failed. ");
            return -1;
        }
        // Only entries whose id can name them again: a time outside the day
        // would be cut to a byte and could never be read or removed.
        if (!velmautopower_id_decode(velmautopower_id_encode(&entry, section), nullptr, nullptr)) {
            VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
            VELM_LOG(LOG_ERR, "Convert to autopower schedule failed. ");
            return -1;
        }
        // Replacing comes before the limit check because it leaves the count alone, so a full
        // section can still be edited.
        if (found != entries.end()) {
            *found = entry;
        } else if (entries.size() >= VELM_POWER_ENTRY_MAX) {
            // The file and the hardware hold no more.
            VLIBC_ERR_SET(VELMERR_NO_SPACE);
            VELM_LOG(LOG_ERR, "VELMAutoPowerConfSet failed. num:[%d] " VELM_ERR_FMT,
                     static_cast<int>(entries.size()) + 1, VELM_ERR_ARGS);
            return -1;
        } else {
            entries.push_back(entry);
        }
    } else {
        if (found == entries.end()) return 0;
        entries.erase(found);
    }
    // Counted after the change; deleting the last entry writes the section with a count of 0.
    const int count = static_cast<int>(entries.size());
    if (VELMAutoPowerConfSet(section, count, entries.data()) < 0) {
        VELM_LOG(LOG_ERR, "VELMAutoPowerConfSet failed. num:[%d] " VELM_ERR_FMT, count, VELM_ERR_ARGS);
        return -1;
    }
    return 1;
}
