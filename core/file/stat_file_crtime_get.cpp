/*
 * Finds a file's creation time, falling back to the oldest of its other times. A status passed in
 * by the caller serves only that fallback and saves asking for the ordinary times again.
 */
#include "common/diag.h"
#include "platform/extended_stat.h"
#include "velm/core/stat.h"

VELM_SOURCE_NAME("stat_file_crtime_get");

int VLIBCFileCrtimeGet(const char *szFilePath, const VELMSTAT *pSt, int bCaseless, struct timespec *pTimeSpec) {
    VLIBC_ARG_NONNULL(szFilePath, -1);
    VLIBC_ARG_CHECK_TEXT(pTimeSpec != nullptr, "NULL != pTimeSpec", -1);
    int flags = VELMST_CRTIME;
    if (pSt == nullptr) {
        flags |= VELMST_STAT;
    }
    // Only the value 1 asks for a caseless lookup; other non-zero values do not.
    if (bCaseless == 1) {
        flags |= VELMST_IS_CASELESS;
    }
    VELMSTAT own{};
    if (velm::platform::extended_stat(velm::platform::kStatByPath, szFilePath, -1, flags, &own) != 0) {
        return VLIBC_FAIL(VELMERR_READ);
    }
    if (own.st_crtime_sec != 0 && own.st_crtime_sec != -1) {
        pTimeSpec->tv_sec = own.st_crtime_sec;
        pTimeSpec->tv_nsec = own.st_crtime_nsec;
        return 0;
    }
    VLIBCFileStatOldestTime(pTimeSpec, pSt != nullptr ? pSt : &own);
    return 0;
}
