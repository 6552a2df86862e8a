// Named locks of the core runtime (VLIBCFileLock) held for one scope, and
// the lock files under "/tmp/lock/" that every lock of the system flocks.
#pragma once

#include "common/owners.h"
#include "velm/core/error.h"
#include "velm/core/lock.h"

namespace velm {

class NamedLock {
public:
    // `bits`: the locks and the flock mode, as VLIBCFileLock takes them.
    NamedLock(unsigned bits, int timeout)
        : locks_(bits & ~VLIBC_LOCK_MODE_MASK), held_(VLIBCFileLock(bits, timeout) == 0) {}
    ~NamedLock() {
        if (held_) VLIBCFileUnlock(locks_);
    }
    NamedLock(const NamedLock &) = delete;
    NamedLock &operator=(const NamedLock &) = delete;
    // False with the record set (VELMERR_LOCK) when the locks were not all obtained.
    [[nodiscard]] bool held() const { return held_; }
    // Releases now, for a caller that reports a failed release; false with
    // VELMERR_UNLOCK then. True when nothing was held.
    bool release() {
        if (!held_) return true;
        held_ = false;
        if (VLIBCFileUnlock(locks_) == 0) return true;
        VLIBCErrSet(VELMERR_UNLOCK, "named_lock", __LINE__);
        return false;
    }

private:
    unsigned locks_;
    bool held_;
};

// A lock file is its owner's alone (0600): flock needs only an open file, so
// a lock file another user could open would let that user hold the lock and
// keep root's writers out. Makes the file (its folder made ready first by
// VLIBCFileLockCheckDir) and tightens one of ours found looser; false when
// it cannot, or when anything but a regular file stands at its name.
[[nodiscard]] bool make_lock_file(const char *path);

// Opens a lock file for flock: never through a symbolic link, and never
// inherited by a program this process runs.
[[nodiscard]] UniqueFd open_lock_file(const char *path);

}  // namespace velm
