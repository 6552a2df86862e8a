/*
 * Makes lock files with mode 0600, or tightens ones already there, and opens them read-only for a
 * later flock.
 */
#include "common/named_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/root_files.h"

namespace velm {

namespace {
constexpr mode_t kLockFileMode = 0600;
}  // namespace

bool make_lock_file(const char *path) {
    struct stat st {};
    if (lstat(path, &st) == 0 && S_ISREG(st.st_mode))
        return (st.st_mode & 07777) == kLockFileMode || st.st_uid != geteuid() ||
               chmod_nofollow(path, kLockFileMode) == 0;
    // O_NONBLOCK makes the open fail at once on a FIFO without a reader, where a plain write-only
    // open would wait for one.
    UniqueFd fd(open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kLockFileMode));
    // The umask may only take bits away; the mode is set whole.
    if (!fd || fchmod(fd.get(), kLockFileMode) != 0) return false;
    fd.reset();
    return lstat(path, &st) == 0 && S_ISREG(st.st_mode);
}

UniqueFd open_lock_file(const char *path) { return UniqueFd(open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC)); }

}  // namespace velm
