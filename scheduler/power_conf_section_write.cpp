/*
 * Writes one section of the power schedule as a header and one decimal number per line, the form
 * conf_read takes apart again.
 */
#include <cstdio>

#include "common/diag.h"
#include "scheduler/power_internal.h"

VELM_SOURCE_NAME("external_auto_power_conf_get");

int VELMAutoPowerConfSectionWrite(FILE *fp, int section, int count, const AUTO_POWER_ENTRY *pEntries) {
    VLIBC_ARG_NONNULL(fp, -1);
    VLIBC_ARG_CHECK(count >= 0, -1);
    VLIBC_ARG_CHECK(count == 0 || pEntries != nullptr, -1);
    const char *name = section == VELM_POWER_ON ? VELM_POWER_SECTION_ON : VELM_POWER_SECTION_OFF;
    // The header goes out even for a count of 0: conf_read then finds an empty section instead of
    // failing with -1.
    bool written = fprintf(fp, "[%s]\n", name) >= 0;
    for (int i = 0; written && i < count; ++i) {
        written = fprintf(fp, "%d\n", static_cast<int>(velm::scheduler::power::pack_entry(pEntries[i]))) >= 0;
    }
    if (!written) return VLIBC_FAIL(VELMERR_WRITE);
    return 0;
}
