/*
 * Checks a time of day written as text and splits it into hour and minute.
 */
#include <cstdio>
#include <cstring>

#include "common/diag.h"
#include "velm/scheduler/task.h"

VELM_SOURCE_NAME("sched_util");

extern "C" int VELMSchedTimeParse(const char *szTimeOrg, VELM_SCHED_DATE *pDate) {
    VLIBC_ARG_NONNULL(szTimeOrg, -1);
    VLIBC_ARG_NONNULL(pDate, -1);
    const size_t len = strlen(szTimeOrg);
    const char *colon = strchr(szTimeOrg, ':');
    // Without a colon `at` is 0, which fails the test below before `colon + 1` is evaluated. For
    // "7:05", `len` is 4 and `at` is 1, so 4 - 1 - 1 = 2 digits must follow.
    const size_t at = colon ? static_cast<size_t>(colon - szTimeOrg) : 0;
    // H:M, H:MM, HH:M or HH:MM: one colon at the 2nd or 3rd place, digits around it.
    const bool ok = len >= 3 && len <= 5 && (at == 1 || at == 2) && at + 1 < len &&
                    strspn(szTimeOrg, "0123456789") == at && strspn(colon + 1, "0123456789") == len - at - 1;
    unsigned hour = 0, minute = 0;
    if (!ok || sscanf(szTimeOrg, "%u:%u", &hour, &minute) != 2) {
        VELM_LOG(LOG_ERR, "Bad time format: [%s]", szTimeOrg);
        return VLIBC_FAIL(VELMERR_FORMAT);
    }
    // The other fields of `pDate` stay as they were, and a bad text changes none.
    pDate->hour = hour;
    pDate->minute = minute;
    return 0;
}
