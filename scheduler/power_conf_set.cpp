#include <cstdio>

#include "common/diag.h"
#include "common/rewrite.h"
#include "velm/scheduler/power.h"

VELM_SOURCE_NAME("external_auto_power_conf_get");

int VELMAutoPowerConfSet(int section, int count, const AUTO_POWER_ENTRY *pEntries) {
    VLIBC_ARG_CHECK(count >= 0, -1);
    VLIBC_ARG_CHECK(count == 0 || pEntries != nullptr, -1);

    // The other section is kept; one that cannot be read is written empty.
    AUTO_POWER_ENTRY other[VELM_POWER_ENTRY_MAX];
    int other_count =
        VELMAutoPowerConfGet(section == VELM_POWER_ON ? VELM_POWER_OFF : VELM_POWER_ON, VELM_POWER_ENTRY_MAX, other);
    if (other_count < 0) other_count = 0;
    const bool power_on = section == VELM_POWER_ON;

    // The schedule is replaced whole (a copy beside it, synced, renamed over
    // it): a full file system leaves the old schedule, never half of one.
    // A new file is world-readable like the other settings files.
    velm::Rewrite::Options options;
    options.source = kVelmSourceName;
    velm::Rewrite conf(VELM_POWER_SCHED_PATH, options);
    if (!conf.open(velm::Rewrite::Missing::RealOwner0644)) return -1;
    if (VELMAutoPowerConfSectionWrite(conf.out(), VELM_POWER_ON, power_on ? count : other_count,
                                      power_on ? pEntries : other) != 0 ||
        VELMAutoPowerConfSectionWrite(conf.out(), VELM_POWER_OFF, power_on ? other_count : count,
                                      power_on ? other : pEntries) != 0)
        return VLIBC_FAIL(VELMERR_WRITE);
    if (!conf.commit()) return -1;
    return count + other_count;
}
