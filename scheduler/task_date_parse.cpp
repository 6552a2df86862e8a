/*
 * Reads a year/month/day text into a date. The shape is checked by hand first, because sscanf
 * alone would also take signs, blanks and trailing text. The calendar is not checked, so
 * 2023/13/45 passes with month 13. The date is written only on success.
 */
#include <cstdio>
#include <cstring>

#include "common/diag.h"
#include "velm/scheduler/task.h"

VELM_SOURCE_NAME("sched_util");

extern "C" int VELMSchedDateParse(const char *szDateOrg, VELM_SCHED_DATE *pDate) {
    VLIBC_ARG_NONNULL(szDateOrg, -1);
    VLIBC_ARG_NONNULL(pDate, -1);
    const size_t len = strlen(szDateOrg);
    constexpr const char *kDigits = "0123456789";
    // YYYY/M/D to YYYY/MM/DD: the first slash 5th, the second one or two
    // places later, digits everywhere else.
    bool ok = len >= 8 && len <= 10 && strspn(szDateOrg, kDigits) == 4 && szDateOrg[4] == '/';
    size_t second = 0;
    if (ok) {
        // Index of the second slash: 2023/4/15 has one digit after index 5 and gives 6, 2023/12/5
        // has two and gives 7.
        second = 5 + strspn(szDateOrg + 5, kDigits);
        ok = (second == 6 || second == 7) && szDateOrg[second] == '/' &&
             strspn(szDateOrg + second + 1, kDigits) == len - second - 1 && second + 1 < len;
    }
    unsigned year = 0, month = 0, day = 0;
    if (!ok || sscanf(szDateOrg, "%u/%u/%u", &year, &month, &day) != 3) {
        VELM_LOG(LOG_ERR, "Bad date format: [%s]", szDateOrg);
        return VLIBC_FAIL(VELMERR_FORMAT);
    }
    pDate->year = year;
    pDate->month = month;
    pDate->day = day;
    return 0;
}
