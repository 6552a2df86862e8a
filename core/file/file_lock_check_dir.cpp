#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "common/diag.h"
#include "common/named_lock.h"
#include "common/root_files.h"
#include "core/internal.h"
#include "velm/core/lock.h"

VELM_SOURCE_NAME("file_lock_check_dir");

using namespace velm::core;

namespace {

// Makes the missing folder. Services starting together at boot all find it
// missing: the one whose mkdir loses the race (EEXIST) goes on with the
// folder the winner made, which then passes the same checks.
bool make_lock_dir() {
    if (mkdir(kLockDir, 0700) != 0) return errno == EEXIST;
    return velm::chmod_nofollow(kLockDir, 0755) == 0;
}

// Lock files are opened by privileged processes: the directory must be a real
// directory that only root or this user owns and nobody else can write.
bool usable(const struct stat &st) {
    return S_ISDIR(st.st_mode) && (st.st_uid == 0 || st.st_uid == geteuid()) &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Any user may put something at "/tmp/lock" before root makes it (a link, a
// file, a folder of theirs or one they may write): root moves a folder
// aside and removes anything else, then makes the folder anew, so that no
// user can stop every named lock for good. No process ever took a lock in
// what stood there, as it was never usable.
bool replace_planted(const struct stat &st) {
    if (geteuid() != 0) return false;
    if (S_ISDIR(st.st_mode) ? !velm::move_folder_aside(kLockDir) : unlink(kLockDir) != 0 && errno != ENOENT)
        return false;
    VELM_LOG(LOG_WARNING, "%s was not root's own folder (uid %u, mode %04o), replaced", kLockDir,
             static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777));
    return make_lock_dir();
}

bool lock_dir_ready() {
    struct stat st;
    if (lstat(kLockDir, &st) != 0) {
        if (errno != ENOENT || !make_lock_dir() || lstat(kLockDir, &st) != 0) return false;
    }
    if (usable(st)) return true;
    return replace_planted(st) && lstat(kLockDir, &st) == 0 && usable(st);
}

}  // namespace

extern "C" int VLIBCFileLockCheckDir(void) {
    if (!lock_dir_ready()) return VLIBC_FAIL(VELMERR_LOCK_DIR);
    for (LockEntry *e = lock_table(); e->bit; ++e) {
        if (!velm::make_lock_file(e->path)) return VLIBC_FAIL(VELMERR_OPEN);
    }
    return 0;
}
