// The layer file's lock, its opening under that lock, and its archive copy.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "common/diag.h"
#include "common/owners.h"
#include "common/root_files.h"
#include "common/run.h"
#include "platform/platform.h"
#include "storage/vspace/internal.h"
#include "velm/core/proc.h"
#include "velm/storage/space_layer.h"

VELM_SOURCE_NAME("vspace_layer");

namespace {

constexpr int kLockTries = 201;
constexpr unsigned kLockPauseMs = 50;

// Another user may make the lock or the layer file in "/tmp" first: root
// would then wait on that user's lock, or read (and, through the rewrite,
// which keeps the owner, leave writable to that user) the stacks that decide
// which device a volume is mounted from. Only root's own regular file with a
// single name counts; a group-writable one of group root is root's too (the
// layer file is made under the process's umask).
bool roots_own(const struct stat &st) {
    return S_ISREG(st.st_mode) && st.st_nlink == 1 &&
           (velm::is_root_only(st) || (st.st_uid == 0 && st.st_gid == 0 && (st.st_mode & S_IWOTH) == 0));
}

// What another user put at a name before root made its file there: theirs,
// or not one regular file with a single name. Root's own file with a looser
// mode is not theirs to have made, and stays refused.
bool planted(const struct stat &st) { return st.st_uid != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1; }

// Removes what another user planted at `path` so that it never refuses root
// for good (no root process ever used it); false when it is root's own.
bool clear_planted(const char *path) {
    struct stat st {};
    if (lstat(path, &st) != 0) return errno == ENOENT;
    if (!planted(st)) return false;
    VELM_LOG(LOG_ERR, "%s is not root's own file (uid %u), removed", path, static_cast<unsigned>(st.st_uid));
    return velm::remove_planted(path);
}

// Root opens the lock file for writing: created when absent, never
// truncated, and never through a link planted at its name (what another
// user planted there goes first).
FILE *open_lock_file() {
    velm::UniqueFd fd;
    for (int attempt = 0; attempt < 2 && !fd; ++attempt) {
        fd.reset(open(VSPACE_LAYER_LOCK, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
        struct stat st {};
        if (fd && fstat(fd.get(), &st) == 0 && roots_own(st)) break;
        fd.reset();
        if (!clear_planted(VSPACE_LAYER_LOCK)) break;
    }
    if (!fd) {
        errno = EPERM;
        return nullptr;
    }
    FILE *file = fdopen(fd.get(), "w");
    if (file != nullptr) (void)fd.release();  // the stream closes it now
    return file;
}

// True while the lock's name still leads to the locked file: another root
// process clearing a planted lock at the same time may have put a new file
// there, and a lock on the old one would keep no one out.
bool still_named(FILE *file) {
    struct stat held {}, named {};
    return fstat(fileno(file), &held) == 0 && lstat(VSPACE_LAYER_LOCK, &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// The layer file, when there is one, must be root's own; what another user
// planted at its name is removed (the stacks were never written there).
bool layer_file_trusted() {
    struct stat st {};
    if (lstat(VSPACE_LAYER_FILE, &st) != 0) return errno == ENOENT;
    if (roots_own(st)) return true;
    if (planted(st)) return clear_planted(VSPACE_LAYER_FILE);
    VELM_LOG(LOG_ERR, "%s is not root's own file, refused", VSPACE_LAYER_FILE);
    return false;
}

// The open(2) flags of an fopen mode ("r", "w", "a", with "+" and "b"
// allowed); false for anything else.
bool open_flags_of(const char *mode, int &flags, bool &truncate) {
    const std::string text(mode);
    const bool update = text.find('+') != std::string::npos;
    truncate = false;
    switch (text.empty() ? '\0' : text[0]) {
        case 'r': flags = update ? O_RDWR : O_RDONLY; break;
        case 'w':
            flags = (update ? O_RDWR : O_WRONLY) | O_CREAT;
            truncate = true;
            break;
        case 'a': flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
        default: return false;
    }
    return true;
}

// Opens the layer file (the layer lock held) as `mode` would, by its
// descriptor: never through a link, never held up by a FIFO, and kept only
// when it is root's own regular file, truncated only then. What another
// user planted at the name since the lock's check goes, and the open is
// tried again.
FILE *open_layer_file(const char *mode) {
    int flags = 0;
    bool truncate = false;
    if (!open_flags_of(mode, flags, truncate)) {
        errno = EINVAL;
        return nullptr;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        velm::UniqueFd fd(open(VSPACE_LAYER_FILE, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644));
        struct stat st {};
        if (fd && fstat(fd.get(), &st) == 0 && roots_own(st)) {
            const int status = fcntl(fd.get(), F_GETFL);
            if (status < 0 || fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0 ||
                (truncate && ftruncate(fd.get(), 0) != 0))
                return nullptr;
            FILE *file = fdopen(fd.get(), mode);
            if (file != nullptr) (void)fd.release();  // the stream closes it now
            return file;
        }
        const int err = fd ? EPERM : errno;
        if (!fd && err == ENOENT) return nullptr;  // no layer file to read
        fd.reset();
        if (!clear_planted(VSPACE_LAYER_FILE)) {
            errno = err;
            return nullptr;
        }
    }
    errno = EPERM;
    return nullptr;
}

}  // namespace

// flock belongs to the open file description: a second lock taken by the
// same process while one is held waits on itself, so callers never nest.
extern "C" int VELMVirtualSpaceLayerLock(int mode, FILE **ppHandle) {
    if (ppHandle == nullptr || (mode != VSPACE_LAYER_LOCK_SHARED && mode != VSPACE_LAYER_LOCK_EXCLUSIVE)) {
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    FILE *file = open_lock_file();
    if (file == nullptr) {
        VELM_LOG(LOG_ERR, "failed to fopen %s, errno=%m", VSPACE_LAYER_LOCK);
        return -1;
    }
    const int op = (mode == VSPACE_LAYER_LOCK_SHARED ? LOCK_SH : LOCK_EX) | LOCK_NB;
    for (int i = 0; i < kLockTries; ++i) {
        if (flock(fileno(file), op) != 0) {
            VELM_LOG(LOG_ERR, "failed to lock %s, errno=%m", VSPACE_LAYER_LOCK);
            velm::platform::sleep_milliseconds(kLockPauseMs);
            continue;
        }
        if (!still_named(file)) {
            fclose(file);
            file = open_lock_file();
            if (file == nullptr) return -1;
            continue;
        }
        if (!layer_file_trusted()) {
            fclose(file);
            return VLIBC_FAIL(VELMERR_OPEN);
        }
        *ppHandle = file;
        return 0;
    }
    fclose(file);
    return -1;
}

extern "C" void VELMVirtualSpaceLayerUnlock(FILE **ppHandle) {
    if (ppHandle == nullptr || *ppHandle == nullptr) return;
    if (flock(fileno(*ppHandle), LOCK_UN) != 0) VELM_LOG(LOG_ERR, "failed to unlock, errno=%m");
    fclose(*ppHandle);
    *ppHandle = nullptr;
}

extern "C" FILE *VELMVirtualSpaceLayerOpen(FILE **ppHandle, const char *szMode) {
    if (ppHandle == nullptr || szMode == nullptr) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return nullptr;
    }
    if (VELMVirtualSpaceLayerLock(VSPACE_LAYER_LOCK_EXCLUSIVE, ppHandle) < 0) return nullptr;
    FILE *file = open_layer_file(szMode);
    if (file == nullptr) {
        VELM_LOG(LOG_ERR, "failed to fopen %s, errno=%m", VSPACE_LAYER_FILE);
        VELMVirtualSpaceLayerUnlock(ppHandle);
    }
    return file;
}

extern "C" void VELMVirtualSpaceLayerClose(FILE *pFile, FILE **ppHandle) {
    if (pFile != nullptr) {
        int flags = fcntl(fileno(pFile), F_GETFL);
        bool written = flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
        fclose(pFile);
        if (written) VELMVirtualSpaceLayerArchive();
    }
    VELMVirtualSpaceLayerUnlock(ppHandle);
}

// A copy that did not happen (cp not run, killed, or failed) fails: the
// archive is what restores the stack, and a stale one would restore the
// wrong layers.
extern "C" int VELMVirtualSpaceLayerArchive(void) {
    if (mkdir(SPACE_HISTORY_FOLDER, 0755) != 0 && errno != EEXIST) {
        VELM_LOG(LOG_ERR, "failed to archive %s", VSPACE_LAYER_FILE);
        return VLIBC_FAIL(VELMERR_WRITE);
    }
    velm::RunResult r = velm::run_program({"/bin/cp", "-f", VSPACE_LAYER_FILE, VSPACE_LAYER_ARCHIVE});
    if (!r.ok()) {
        VELM_LOG(LOG_ERR, "failed to archive %s", VSPACE_LAYER_FILE);
        return VLIBC_FAIL(VELMERR_EXEC);
    }
    return 0;
}
