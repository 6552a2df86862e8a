// The semaphore behind a space lock: found through ftok of its lock file.
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/diag.h"
#include "common/root_files.h"
#include "common/root_ipc.h"
#include "common/root_walk.h"
#include "storage/space/internal.h"

VELM_SOURCE_NAME("space_int");

namespace velm::storage::space {

namespace {

constexpr char kLockDir[] = "/tmp/space/lock";

// "/tmp/space" is made root's own (what another user put there first is
// moved aside, so that it never refuses every space lock), then its lock
// folder; the checks below decide.
void make_lock_dir() {
    (void)make_shared_name_dir(SPACE_TMP_FOLDER, 0755, false);
    mkdir(kLockDir, 0755);
}

}  // namespace

int space_lock_semaphore(const char *lock_file) {
    make_lock_dir();
    // The keys come from the lock files: a lock folder that another user made
    // first, or may write, lets them choose the files (make two locks share
    // one set, or point a lock at a set of theirs). Only root's own folder,
    // which no other user can re-point, is used.
    WalkedName lock;
    struct stat folder {};
    if (!walk_to_name(lock_file, lock) || fstat(lock.dir.fd.get(), &folder) != 0 || !lock.dir.pinned ||
        !is_root_only(folder)) {
        VELM_LOG(LOG_ERR, "%s is not a folder of root's alone, refused", kLockDir);
        return VLIBC_FAIL(VELMERR_ACCESS);
    }
    // Made when missing; a symbolic link in its place is refused, and a FIFO
    // another user planted there fails the open instead of holding it up.
    int fd = openat(lock.dir.fd.get(), lock.name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        VELM_LOG(LOG_ERR, "failed to fopen(%s), errno=%m", lock_file);
        VELM_LOG(LOG_ERR, "failed to ftok(%s), errno=%m", lock_file);
        return -1;
    }
    close(fd);
    key_t key = ftok(lock_file, 0);
    if (key == -1) {
        VELM_LOG(LOG_ERR, "failed to ftok(%s), errno=%m", lock_file);
        VELM_LOG(LOG_ERR, "failed to ftok(%s), errno=%m", lock_file);
        return -1;
    }
    // Peer programs of the appliance share these sets and may make one
    // first: root's own is adopted (and closed to others), anyone else's is
    // refused, since its maker could hold or break every space operation.
    int id = velm::root_semaphore(key, 1);
    if (id < 0) {
        if (errno == EACCES) {
            VELM_LOG(LOG_ERR, "semaphore of (%s) is not root's alone, refused", lock_file);
            return VLIBC_FAIL(VELMERR_ACCESS);
        }
        VELM_LOG(LOG_ERR, "semget fail (%s) errno = %m", lock_file);
        return -1;
    }
    return id;
}

}  // namespace velm::storage::space
