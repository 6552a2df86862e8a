// Root's files at fixed names in directories every user may write.
#include "common/root_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "common/diag.h"

VELM_SOURCE_NAME("root_files");

namespace velm {

bool move_folder_aside(const char *path) {
    struct stat st {};
    if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return true;
    // The fresh name is an empty folder of root's: the rename replaces it,
    // and no one else can have put anything under it.
    std::string aside = std::string(path) + ".aside.XXXXXX";
    if (mkdtemp(aside.data()) == nullptr) {
        VELM_LOG(LOG_ERR, "mkdtemp(%s) failed (errno=%m)", aside.c_str());
        return false;
    }
    if (rename(path, aside.c_str()) != 0) {
        const int err = errno;
        rmdir(aside.c_str());
        // The folder's owner removed it or put something else in its place
        // meanwhile: no folder stands there now.
        if (err == ENOENT || err == EISDIR || err == ENOTDIR) return true;
        errno = err;
        VELM_LOG(LOG_ERR, "rename(%s) failed (errno=%m)", path);
        return false;
    }
    VELM_LOG(LOG_WARNING, "%s was a folder of uid %u, moved aside to %s", path, static_cast<unsigned>(st.st_uid),
             aside.c_str());
    return true;
}

bool remove_planted(const char *path) {
    if (unlink(path) == 0 || errno == ENOENT) return true;
    return (errno == EISDIR || errno == EPERM) && move_folder_aside(path);
}

namespace {

// Another user may put something back at the name each time root has
// cleared it; root tries again a few times, so that the user must win every
// race in a row to make one call fail, and none for good.
constexpr int kPlaceAttempts = 8;

}  // namespace

bool place_root_file(TempFile &file, const char *path) {
    for (int attempt = 0; attempt < kPlaceAttempts; ++attempt) {
        if (file.rename_to(path)) return true;
        if (errno != EISDIR && errno != ENOTEMPTY && errno != EEXIST) return false;
        if (!move_folder_aside(path)) return false;
    }
    errno = EEXIST;
    return false;
}

int open_root_output(const char *path, bool append, mode_t mode) {
    const int append_flag = append ? O_APPEND : 0;
    const int made = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | append_flag, mode);
    if (made >= 0 || errno != EEXIST) return made;
    UniqueFd fd = detail::open_trusted(path, O_WRONLY | append_flag);
    if (fd) {
        if (append || ftruncate(fd.get(), 0) == 0) return fd.release();
        const int err = errno;
        fd.reset();
        errno = err;
        return -1;
    }
    // Not root's own file: a fresh one takes the name. The planted entry
    // goes (a link or a hard link only loses this name; the file it
    // reaches is never written).
    TempFile fresh(std::string(path) + ".XXXXXX");
    UniqueFd out;
    const bool placed = fresh && fchmod(fresh.fd(), mode) == 0 &&
                        (out = UniqueFd(fcntl(fresh.fd(), F_DUPFD_CLOEXEC, 0))) &&
                        (!append || fcntl(out.get(), F_SETFL, O_APPEND) == 0) && place_root_file(fresh, path);
    if (!placed) {
        const int err = errno;
        out.reset();
        fresh.remove();
        errno = err;
        return -1;
    }
    VELM_LOG(LOG_WARNING, "%s was not root's own file, replaced", path);
    return out.release();
}

namespace {

bool fit_dir(const struct stat &st, bool accept_root) {
    return S_ISDIR(st.st_mode) && (st.st_uid == geteuid() || (accept_root && st.st_uid == 0)) &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A new folder is made closed and opened up through its descriptor, never
// through a name someone may have swapped meanwhile. Several processes
// making it at once: the ones that lose the race (EEXIST) go on with it.
bool make_dir_once(const char *path, mode_t mode) {
    if (mkdir(path, 0700) != 0) return errno == EEXIST;
    return chmod_nofollow(path, mode) == 0;
}

}  // namespace

namespace {

// Root's own folder, made under a fresh name beside `path` and renamed to
// it: the rename takes the place of a missing name or of an empty folder in
// one step, so another user making a folder there first never wins. Fails
// (ENOTDIR, ENOTEMPTY, EEXIST) when something else stands there by then.
bool put_root_dir(const char *path, mode_t mode) {
    std::string fresh = std::string(path) + ".XXXXXX";
    if (mkdtemp(fresh.data()) == nullptr) return false;
    // Never over a folder another root process has just put there (an
    // empty folder would be replaced, and its locks taken in a folder no
    // longer at the name): a name taken meanwhile is EEXIST, and the caller
    // looks at what stands there.
    if (chmod_nofollow(fresh.c_str(), mode) == 0 &&
        renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, path, RENAME_NOREPLACE) == 0)
        return true;
    const int err = errno;
    rmdir(fresh.c_str());
    errno = err;
    return false;
}

}  // namespace

bool make_shared_name_dir(const char *path, mode_t mode, bool accept_root) {
    for (int attempt = 0; attempt < kPlaceAttempts; ++attempt) {
        struct stat st {};
        if (lstat(path, &st) == 0) {
            if (fit_dir(st, accept_root)) return true;
            if (geteuid() != 0) {
                errno = EPERM;
                return false;
            }
            if (!remove_planted(path)) return false;
            VELM_LOG(LOG_WARNING, "%s was not root's own folder (uid %u, mode %04o), replaced", path,
                     static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777));
        } else if (errno != ENOENT) {
            return false;
        }
        if (geteuid() != 0) {
            if (!make_dir_once(path, mode)) return false;
        } else if (put_root_dir(path, mode)) {
            return true;  // root's folder, in a directory where no one else may move it
        } else if (errno != ENOTDIR && errno != ENOTEMPTY && errno != EEXIST) {
            return false;
        }
    }
    errno = EPERM;
    return false;
}

}  // namespace velm
