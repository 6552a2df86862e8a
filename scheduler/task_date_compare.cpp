/*
 * Orders two dates by year, then month, then day; the first part that differs decides, so
 * 2023-12-31 gives -1 against 2024-01-01.
 */
#include "common/diag.h"
#include "velm/scheduler/task.h"

VELM_SOURCE_NAME("sched_date");

extern "C" int VELMSchedDateCompare(const VELM_SCHED_DATE *pDate1, const VELM_SCHED_DATE *pDate2) {
    VLIBC_ARG_NONNULL(pDate1, -1);
    VLIBC_ARG_CHECK_TEXT(pDate2 != nullptr, "NULL != pDate2", -1);
    const uint32_t a[] = {pDate1->year, pDate1->month, pDate1->day};
    const uint32_t b[] = {pDate2->year, pDate2->month, pDate2->day};
    for (int i = 0; i < 3; ++i) {
        // Compared, not subtracted, because an unsigned difference would wrap.
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}
