#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/diag.h"
#include "common/owners.h"
#include "platform/platform.h"
#include "updater/internal.h"
#include "velm/updater/status.h"

VELM_SOURCE_NAME("updater");

namespace velm::updater {

namespace {

constexpr int kLockRetries = 20;
constexpr unsigned kLockRetryMicroseconds = 337;
// The progress file may be a FIFO of root's that queues every record for
// its reader; the message file is rewritten whole and must be a file.
velm::UniqueFile open_for_update(const char *path, bool truncate) {
    velm::UniqueFd fd = open_status_file(path, !truncate);
    if (!fd) return {};
    FILE *f = fdopen(fd.get(), "r+");
    if (f) fd.release();
    return velm::UniqueFile(f);
}

bool lock_exclusive(int fd, bool wait) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (!wait) return false;
    for (int i = 0; i < kLockRetries; ++i) {
        velm::platform::sleep_microseconds(kLockRetryMicroseconds);
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    }
    return false;
}

}  // namespace

int write_status_file(const char *path, const char *text, bool wait, bool truncate) {
    if (!path || !text) return -1;
    velm::UniqueFile f = open_for_update(path, truncate);
    if (!f) return -1;
    const int fd = fileno(f.get());
    if (!lock_exclusive(fd, wait)) return -2;
    // The text reaches the file while the lock is held, so a reader never
    // sees half a record.
    int result = 0;
    if (fputs(text, f.get()) < 0 || fflush(f.get()) != 0) result = -3;
    if (result == 0 && truncate && ftruncate(fd, static_cast<off_t>(strlen(text))) != 0) result = -3;
    flock(fd, LOCK_UN);
    return result;
}

}  // namespace velm::updater

extern "C" int UPDTWriteStatusFile(const char *szPath, const char *szText, int wait) {
    return velm::updater::write_status_file(szPath, szText, wait != 0, false);
}
