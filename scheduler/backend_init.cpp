/*
 * Fills a fixed process-wide table of scheduler backends by letting the init function of each
 * constant entry write its operations into a slot. Look-ups read the table through backends(),
 * which is empty before VELMSchedBackendInit has run and after it fails, so that call comes first.
 */
#include "common/diag.h"
#include "scheduler/backend_internal.h"

VELM_SOURCE_NAME("backend");

namespace {

struct Registry {
    VELM_SCHED_BACKEND slots[VELM_SCHED_BACKEND_MAX];
    int count;
    bool initialised;
};
Registry registry{};

struct Entry {
    long id;
    const char *name;
    const char *init_name;
    int (*init)(const char *, VELM_SCHED_BACKEND *);
};
// Registry order decides which backend answers a look-up by id first.
constexpr Entry kEntries[] = {
    {VELM_SCHED_BACKEND_VELMSCHEDULE, "velmschedule", "velmschedule_init", velmschedule_init},
    {VELM_SCHED_BACKEND_VELMAUTOPOWER, "velmautopower", "velmautopower_init", velmautopower_init},
};

}  // namespace

namespace velm::scheduler {

std::span<const VELM_SCHED_BACKEND> backends() {
    return {registry.slots, static_cast<size_t>(registry.count)};
}

}  // namespace velm::scheduler

extern "C" int VELMSchedBackendInit(void) {
    // After a failure the flag stays false, so the next call starts again from slot 0.
    if (registry.initialised) return 0;
    for (const Entry &e : kEntries) {
        if (registry.count >= VELM_SCHED_BACKEND_MAX) {
            VELM_LOG(LOG_ERR, "Too many backends");
            registry.count = 0;
            return -1;
        }
        VELM_SCHED_BACKEND &slot = registry.slots[registry.count];
        // Operations an init leaves unset must be null, as backend_for() skips those.
        slot = VELM_SCHED_BACKEND{};
        slot.id = e.id;
        if (e.init(e.name, &slot) < 0) {
            VELM_LOG(LOG_ERR, "Backend init failed on backends %s.", e.init_name);
            registry.count = 0;
            return -1;
        }
        // Counted only after init succeeds, so backends() never shows a half-filled slot.
        ++registry.count;
    }
    registry.initialised = true;
    return 0;
}
