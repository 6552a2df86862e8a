// Files that root keeps in directories every user may write ("/tmp"):
// another user can create a file there first, with any content, or put a
// link or a hard link in its place. Root accepts such a file only when root
// owns it and no one else may write it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/owners.h"
#include "common/rewrite.h"
#include "common/root_walk.h"

namespace velm {

// Owned by root and writable by no group or other user.
[[nodiscard]] inline bool is_root_only(const struct stat &st) {
    return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

namespace detail {

// Opens an existing file in a shared directory (open_regular_at: never
// through a link, no FIFO holding the open up, a regular file with a single
// name) and keeps it only when it is root-only. The descriptor, or none with
// errno (EPERM: not trusted).
[[nodiscard]] inline UniqueFd open_trusted(const char *path, int flags) {
    UniqueFd fd = open_regular_at(AT_FDCWD, path, flags);
    struct stat st {};
    if (fd && (fstat(fd.get(), &st) != 0 || !is_root_only(st))) {
        fd.reset();
        errno = EPERM;
    }
    return fd;
}

}  // namespace detail

// Opens a file that root writes at a fixed name in a shared directory (a
// tool's log, a marker, a pid file) for writing, truncated unless `append`.
// A missing file is made (O_EXCL: never through a link); root's own regular
// file with a single name is written in place. Anything else another user
// put at the name (their file, a link, a hard link to some other file, a
// FIFO, a folder) is never opened nor followed: a fresh file of root's
// takes its place (place_root_file), so nothing planted there makes root
// wait or refuse. The descriptor, or -1 with errno.
[[nodiscard]] int open_root_output(const char *path, bool append, mode_t mode = 0644);

// Opens a file root reads from a shared directory (a cache, a marker, a
// progress file) only when it is a regular, root-only file with a single
// name; never through a link, and a planted FIFO does not hold the open up.
// The descriptor (blocking again), or -1 with errno (EPERM: not trusted).
[[nodiscard]] inline int open_root_input(const char *path) {
    return detail::open_trusted(path, O_RDONLY).release();
}

// The same file as a stream to read; null with errno when it is not trusted
// or cannot be opened.
[[nodiscard]] inline UniqueFile open_root_input_stream(const char *path) {
    UniqueFd fd(open_root_input(path));
    if (!fd) return nullptr;
    UniqueFile in(fdopen(fd.get(), "r"));
    if (in) fd.release();  // the stream closes it now
    return in;
}

// A marker whose presence is the message: it counts only when root made it
// (the same test as open_root_input).
[[nodiscard]] inline bool root_file_exists(const char *path) {
    const UniqueFd fd(open_root_input(path));
    return static_cast<bool>(fd);
}

// Sets the mode of a file or folder without following a name another user
// may swap: opened O_NOFOLLOW (a link is refused with ELOOP), checked to be
// a folder or a regular file with one name on the descriptor (a hard link
// put in place of the name reaches another file: EPERM), changed with
// fchmod. 0, or -1 with errno.
[[nodiscard]] inline int chmod_nofollow(const char *path, mode_t mode) {
    struct stat st {};
    UniqueFd fd = detail::open_nonblocking(AT_FDCWD, path, O_RDONLY | O_NOFOLLOW, 0, st);
    if (!fd) return -1;
    int rc = -1;
    if (!(S_ISREG(st.st_mode) && st.st_nlink == 1) && !S_ISDIR(st.st_mode)) {
        errno = EPERM;
    } else {
        rc = fchmod(fd.get(), mode);
    }
    const int err = errno;
    fd.reset();
    errno = err;
    return rc;
}

// Makes a folder (an existing one is kept) and gives it `mode` through its
// descriptor: a link or anything but a folder at the name is refused
// (ELOOP / ENOTDIR) and left as it is. The open folder, or -1 with errno.
[[nodiscard]] inline int make_dir_nofollow(const char *path, mode_t mode) {
    if (mkdir(path, mode) != 0 && errno != EEXIST) return -1;
    UniqueFd fd(open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return -1;
    if (fchmod(fd.get(), mode) != 0) {
        const int err = errno;
        fd.reset();
        errno = err;
        return -1;
    }
    return fd.release();
}

// A rename replaces any file but a folder, and any user may make a folder
// at a name root keeps in a shared directory. Moves a folder standing at
// `path` aside, under a fresh name beside it, and leaves it to its owner
// (logged). True when no folder stands there any more.
[[nodiscard]] bool move_folder_aside(const char *path);

// Removes what another user put at a fixed name in a shared directory: a
// folder is moved aside (as above), anything else unlinked (a link or a
// second name goes, never the file it reaches). True when the name is free.
[[nodiscard]] bool remove_planted(const char *path);

// Puts root's finished file `file` (made in the same directory, e.g. as
// "<path>.XXXXXX") at `path` in a directory others may write: renamed over
// whatever stands there (a file, a link or a FIFO is replaced, never opened
// or followed), a folder first moved aside. False with errno; `file` is
// then still the caller's.
[[nodiscard]] bool place_root_file(TempFile &file, const char *path);

// Makes the folder at `path`, a fixed name in a directory every user may
// write ("/tmp/lock", "/tmp/space"), fit for this process: a folder of its
// user (or, with `accept_root`, of root's) that no one else may write; made
// with `mode` when missing. Anything else standing there (a link, a file, a
// FIFO, a folder of another user or one others may write) is never used:
// root moves a folder aside (move_folder_aside) or removes the entry and
// makes the folder anew, so nothing planted there stops root for good; a
// process of another user refuses (EPERM). True when the folder is fit.
[[nodiscard]] bool make_shared_name_dir(const char *path, mode_t mode, bool accept_root);

}  // namespace velm
