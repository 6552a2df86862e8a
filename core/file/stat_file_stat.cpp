// The extended status calls by path, by path without following the final
// link, and by descriptor, with their caseless variants.
#include "common/diag.h"
#include "platform/extended_stat.h"
#include "velm/core/stat.h"

VELM_SOURCE_NAME("stat_file_stat");

namespace {

// Both 0 and -1 seconds stand for "no creation time", so a file dated to the very first second of
// 1970 takes the fallback as well.
bool crtime_valid(const VELMSTAT &st) {
    return st.st_crtime_sec != 0 && st.st_crtime_sec != -1;
}

// One kernel call; where no creation time is kept, the oldest of the other
// times stands in for it.
int status_call(long call, const char *path, int fd, int flags, VELMSTAT *pSt) {
    using velm::platform::extended_stat;
    if (extended_stat(call, path, fd, flags, pSt) != 0) return VLIBC_FAIL(VELMERR_READ);
    // A caller that did not ask for the creation time gets the result as it came, without a
    // substitute.
    if (!(flags & VELMST_CRTIME) || crtime_valid(*pSt)) {
        return 0;
    }
    const VELMSTAT *times = pSt;
    VELMSTAT scratch{};
    // If only the creation time was asked for, the other times were not requested in the first
    // call. They are fetched into a scratch status, so that nothing but the creation time is
    // changed in the caller's. The caseless flag has to go along, or the second lookup could miss
    // the name that the first one found.
    if (!(flags & VELMST_STAT)) {
        if (extended_stat(call, path, fd, VELMST_STAT | (flags & VELMST_IS_CASELESS), &scratch) != 0) {
            return VLIBC_FAIL(VELMERR_READ);
        }
        times = &scratch;
    }
    timespec oldest{};
    // With a change time of 300, a modification time of 200 and an access time of 250, the
    // creation time becomes 200.
    VLIBCFileStatOldestTime(&oldest, times);
    pSt->st_crtime_sec = static_cast<int32_t>(oldest.tv_sec);
    pSt->st_crtime_nsec = static_cast<int32_t>(oldest.tv_nsec);
    return 0;
}

}  // namespace

int VLIBCFileStat(const char *szFilePath, int flags, VELMSTAT *pSt) {
    VLIBC_ARG_NONNULL(szFilePath, -1);
    VLIBC_ARG_NONNULL(pSt, -1);
    // The caseless flag is refused here, which leaves such lookups to the caseless variants.
    VLIBC_ARG_CHECK(!(flags & VELMST_IS_CASELESS), -1);
    return status_call(velm::platform::kStatByPath, szFilePath, -1, flags, pSt);
}

int VLIBCFileLStat(const char *szFilePath, int flags, VELMSTAT *pSt) {
    VLIBC_ARG_NONNULL(szFilePath, -1);
    VLIBC_ARG_NONNULL(pSt, -1);
    VLIBC_ARG_CHECK(!(flags & VELMST_IS_CASELESS), -1);
    return status_call(velm::platform::kStatByPathNoFollow, szFilePath, -1, flags, pSt);
}

int VLIBCFileFStat(int fd, int flags, VELMSTAT *pSt) {
    VLIBC_ARG_CHECK(0 <= fd, -1);
    VLIBC_ARG_CHECK_TEXT(pSt != nullptr, "NULL != pSt", -1);
    // A descriptor involves no name lookup, so letter case has no meaning for it.
    if (flags & VELMST_IS_CASELESS) return VLIBC_FAIL(VELMERR_NOT_SUPPORTED);
    return status_call(velm::platform::kStatByFd, nullptr, fd, flags, pSt);
}

int VLIBCFileStatCaseless(const char *szFilePath, int flags, VELMSTAT *pSt) {
    VLIBC_ARG_NONNULL(szFilePath, -1);
    VLIBC_ARG_NONNULL(pSt, -1);
    // The flag is added here, so callers need not pass it, and passing it changes nothing.
    return status_call(velm::platform::kStatByPath, szFilePath, -1, flags | VELMST_IS_CASELESS, pSt);
}

int VLIBCFileLStatCaseless(const char *szFilePath, int flags, VELMSTAT *pSt) {
    VLIBC_ARG_NONNULL(szFilePath, -1);
    VLIBC_ARG_NONNULL(pSt, -1);
    return status_call(velm::platform::kStatByPathNoFollow, szFilePath, -1, flags | VELMST_IS_CASELESS, pSt);
}
