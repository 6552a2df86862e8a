/*
 * Picks the oldest of a status's change, modification and access times, and writes nothing when
 * either pointer is null.
 */
#include "velm/core/stat.h"

namespace {

// Nanoseconds decide only between equal seconds.
bool earlier(const timespec &a, const timespec &b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace

struct timespec *VLIBCFileStatOldestTime(struct timespec *pOut, const VELMSTAT *pSt) {
    if (pOut == nullptr || pSt == nullptr) {
        return pOut;
    }
    const timespec &atime = pSt->st.st_atim;
    const timespec &mtime = pSt->st.st_mtim;
    const timespec &ctime = pSt->st.st_ctim;
    // With 50 for the change time, 40 for the modification time and 0 for the access time, the
    // result is 40.
    timespec oldest = earlier(ctime, mtime) ? ctime : mtime;
    // An access time of 0 or -1 seconds was never really set.
    if (earlier(atime, oldest) && atime.tv_sec != 0 && atime.tv_sec != -1) {
        oldest = atime;
    }
    *pOut = oldest;
    return pOut;
}
