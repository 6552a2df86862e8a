/*
 * Turns paths into open descriptors, so that later work need not trust names other users may swap.
 * walk_to_name splits off the last component and hands the folder to walk_dir, which opens "/" and
 * lets walk_dir_at descend from there, carrying the pinned verdict along. Files go through
 * detail::open_nonblocking, which takes the status from the descriptor itself, and open_regular_at
 * then judges that status. Failures come back as an empty descriptor or false, with the reason in
 * errno.
 */
#include "common/root_walk.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

namespace velm {

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Writable by some user other than root: its owner when that is not root,
// or anyone through the group or other bits.
bool others_may_write(const struct stat &st) { return st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// The next component of `rest` ("" at the end), `rest` moved past it.
std::string_view next_component(std::string_view &rest) {
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        // A leading or doubled slash gives an empty part and the loop goes on: "a//b" yields "a"
        // and leaves "/b", whose empty part is skipped before "b".
        if (!part.empty()) return part;
    }
    return {};
}

WalkedDir failed(int err) {
    WalkedDir none;
    errno = err;
    return none;
}

}  // namespace

bool entry_pinned(const struct stat &dir, const struct stat &entry) {
    if (!others_may_write(dir)) return true;
    // In a sticky folder only root, the folder's owner and the entry's owner may rename or remove
    // the entry, so both must be root: in a root-owned 1777 folder, an entry of uid 0 is pinned
    // and one of uid 1000 is not.
    return dir.st_uid == 0 && (dir.st_mode & S_ISVTX) != 0 && entry.st_uid == 0;
}

WalkedDir walk_dir_at(int dir, std::string_view relative, bool dir_pinned) {
    WalkedDir cur;
    // The walk owns a duplicate, so the caller's `dir` stays open and the result outlives it;
    // walk_dir closes its own "/" on return.
    cur.fd.reset(fcntl(dir, F_DUPFD_CLOEXEC, 0));
    cur.pinned = dir_pinned;
    if (!cur.fd) return cur;
    struct stat cur_st {};
    if (fstat(cur.fd.get(), &cur_st) != 0) return failed(errno);
    for (std::string_view part; !(part = next_component(relative)).empty();) {
        if (part == "." || part == "..") return failed(EINVAL);
        const std::string name(part);
        UniqueFd next(openat(cur.fd.get(), name.c_str(), kDirFlags));
        struct stat next_st {};
        if (!next) return failed(errno);
        if (fstat(next.get(), &next_st) != 0) return failed(errno);
        // Judged while cur_st still describes the parent. One unpinned step spoils the rest of the
        // walk, but the last folder's own write bits are not tested, so a pinned folder may still
        // have contents others can change.
        cur.pinned = cur.pinned && entry_pinned(cur_st, next_st);
        cur.fd = std::move(next);
        cur_st = next_st;
    }
    return cur;
}

WalkedDir walk_dir(std::string_view path) {
    if (path.empty() || path.front() != '/') return failed(EINVAL);
    const UniqueFd root(open("/", kDirFlags));
    if (!root) return failed(errno);
    struct stat st {};
    if (fstat(root.get(), &st) != 0) return failed(errno);
    return walk_dir_at(root.get(), path, !others_may_write(st));
}

bool walk_to_name(std::string_view path, WalkedName &out) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash + 1 >= path.size()) {
        errno = EINVAL;
        return false;
    }
    const std::string_view name = path.substr(slash + 1);
    if (name == "." || name == "..") {
        errno = EINVAL;
        return false;
    }
    // The slash stays with the folder, so "/a" walks "/" and "/a/b/" walks "/a/" with the name
    // "b". A relative path such as "a/b" is refused by walk_dir.
    out.dir = walk_dir(path.substr(0, slash + 1));
    out.name = std::string(name);
    return static_cast<bool>(out.dir);
}

UniqueFd detail::open_nonblocking(int dir, const char *name, int flags, mode_t mode, struct stat &st) {
    UniqueFd fd(openat(dir, name, flags | O_NONBLOCK | O_CLOEXEC, mode));
    if (fd && fstat(fd.get(), &st) != 0) {
        const int err = errno;
        fd.reset();
        errno = err;
    }
    return fd;
}

UniqueFd open_regular_at(int dir, const char *name, int flags) {
    if (flags & O_CREAT) {
        errno = EINVAL;
        return UniqueFd();
    }
    struct stat st {};
    UniqueFd fd = detail::open_nonblocking(dir, name, flags | O_NOFOLLOW | O_NOCTTY, 0, st);
    if (!fd) {
        // A link (ELOOP) and a FIFO no one reads (ENXIO) are not files (a
        // status request fails with neither).
        if (errno == ELOOP || errno == ENXIO) errno = EPERM;
        return fd;
    }
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
        fd.reset();
        errno = EPERM;
        return fd;
    }
    const int status = fcntl(fd.get(), F_GETFL);
    // Only O_NONBLOCK is cleared; the other status flags, such as O_APPEND, are written back as
    // they were read.
    if (!(flags & O_NONBLOCK) && (status < 0 || fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0)) {
        const int err = errno;
        fd.reset();
        errno = err;
    }
    return fd;
}

UniqueFd make_private_dir_at(int dir, std::string_view prefix, std::string &name) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return UniqueFd();
        std::string candidate(prefix);
        // sizeof counts the closing null, hence the minus one: 62 letters, so a byte of 200 picks
        // index 14, "o".
        for (unsigned char r : random) candidate += kLetters[r % (sizeof kLetters - 1)];
        if (mkdirat(dir, candidate.c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;
            return UniqueFd();
        }
        // Another user may rename it away and put something in its place at
        // once: only this process's own private folder is taken.
        UniqueFd made(openat(dir, candidate.c_str(), kDirFlags));
        struct stat st {};
        if (!made || fstat(made.get(), &st) != 0) return UniqueFd();
        if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
            errno = EPERM;
            return UniqueFd();
        }
        // Set only on success; on failure the caller's string is unchanged.
        name = candidate;
        return made;
    }
    errno = EEXIST;
    return UniqueFd();
}

}  // namespace velm
