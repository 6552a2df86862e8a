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

// Opens a file that root writes in a shared directory (a tool's log, a
// marker) for writing, truncated unless `append`. A missing file is made
// (O_EXCL: never through a link); one already there is written only when it
// is a regular, root-only file with a single name. Anything else (a link, a
// FIFO, another user's file, a hard link to some other file) is refused
// with EPERM and left as it is. The descriptor, or -1 with errno.
[[nodiscard]] inline int open_root_output(const char *path, bool append, mode_t mode = 0644) {
    const int append_flag = append ? O_APPEND : 0;
    const int made = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | append_flag, mode);
    if (made >= 0 || errno != EEXIST) return made;
    UniqueFd fd = detail::open_trusted(path, O_WRONLY | append_flag);
    if (fd && !append && ftruncate(fd.get(), 0) != 0) {
        const int err = errno;
        fd.reset();
        errno = err;
    }
    return fd.release();
}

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

}  // namespace velm
