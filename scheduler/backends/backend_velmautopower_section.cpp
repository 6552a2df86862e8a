/*
 * Reads one section's entries into a vector, leaving it empty on failure.
 */
#include "scheduler/backend_internal.h"

namespace velm::scheduler {

bool read_power_section(int section, std::vector<AUTO_POWER_ENTRY> &entries) {
    // Sized to the maximum first because the call fills the buffer directly.
    entries.assign(VELM_POWER_ENTRY_MAX, AUTO_POWER_ENTRY{});
    const int count = VELMAutoPowerConfGet(section, VELM_POWER_ENTRY_MAX, entries.data());
    if (count < 0) {
        entries.clear();
        return false;
    }
    entries.resize(static_cast<size_t>(count));
    return true;
}

}  // namespace velm::scheduler
