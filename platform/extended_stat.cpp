#include "platform/extended_stat.h"
#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "common/owners.h"

namespace velm::platform {

namespace {
// A simulated appliance may stand for a file system that keeps no creation time.
bool creation_time_hidden() {
    const StandIns *lent = stand_ins();
    return lent && lent->creation_time_hidden && lent->creation_time_hidden();
}
}  // namespace

#if defined(__powerpc__)

int extended_stat(long call, const char *path, int fd, int flags, VELMSTAT *st) {
    // The descriptor call takes fd as its first argument where the two path calls take the path.
    const long ret = call == kStatByFd ? syscall(call, fd, flags, st) : syscall(call, path, flags, st);
    // The kernel has already filled in the real time, so it is overwritten afterwards, and only
    // when the caller asked for it.
    if (ret >= 0 && creation_time_hidden() && (flags & VELMST_CRTIME)) {
        st->st_crtime_sec = 0;
        st->st_crtime_nsec = 0;
    }
    return ret < 0 ? -1 : 0;
}

#else

namespace {

// The path with every component that does not exist as written replaced by
// the directory entry that equals it without regard to (ASCII) case.
bool resolve_caseless(const std::string &path, std::string &resolved) {
    // Built up one component at a time. With "/ETC/hosts" and an existing "/etc", "ETC" is not
    // found as written, the listing of "/" yields "etc", resolved becomes "/etc/", and "hosts" is
    // then looked up there.
    resolved = path.starts_with('/') ? "/" : "";
    size_t pos = 0;
    while (pos < path.size()) {
        const size_t end = path.find('/', pos);
        const std::string part = path.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? path.size() : end + 1;
        // Leading and doubled slashes give empty parts, so "a//b" resolves to "a/b".
        if (part.empty()) {
            continue;
        }
        // A relative path has no prefix yet, so its first component is searched in the current
        // directory.
        const std::string dir = resolved.empty() ? "." : resolved;
        std::string candidate = resolved + part;
        struct stat st {};
        // The exact spelling wins, and a directory is listed only when it is absent. lstat lets a
        // symbolic link count as existing even when its target is gone.
        if (part != "." && part != ".." && lstat(candidate.c_str(), &st) != 0) {
            velm::UniqueDir listing(opendir(dir.c_str()));
            if (!listing) {
                return false;
            }
            bool found = false;
            while (dirent *entry = readdir(listing.get())) {
                // The first match in directory order is taken when several entries differ only in
                // case.
                if (strcasecmp(entry->d_name, part.c_str()) == 0) {
                    candidate = resolved + entry->d_name;
                    found = true;
                    break;
                }
            }
            if (!found) {
                // The end of a listing sets no error of its own, so the missing name is reported
                // explicitly.
                errno = ENOENT;
                return false;
            }
        }
        resolved = candidate;
        // A trailing slash in the input is kept, since it makes the later lookup require a
        // directory.
        if (pos < path.size() || path.ends_with('/')) {
            resolved += '/';
        }
    }
    if (resolved.empty()) {
        resolved = ".";
    }
    return true;
}

timespec to_timespec(const statx_timestamp &t) {
    return timespec{t.tv_sec, static_cast<long>(t.tv_nsec)};
}

}  // namespace

int extended_stat(long call, const char *path, int fd, int flags, VELMSTAT *st) {
    struct statx sx {};
    int ret;
    const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
    if (call == kStatByFd) {
        // The empty path with AT_EMPTY_PATH makes statx describe the open descriptor itself.
        ret = statx(fd, "", AT_EMPTY_PATH, mask, &sx);
    } else if (call == kStatByPath || call == kStatByPathNoFollow) {
        std::string resolved = path;
        // A failed lookup returns with errno already set by opendir or by the resolver.
        if ((flags & VELMST_IS_CASELESS) && !resolve_caseless(path, resolved)) {
            return -1;
        }
        ret = statx(AT_FDCWD, resolved.c_str(), call == kStatByPathNoFollow ? AT_SYMLINK_NOFOLLOW : 0, mask,
                    &sx);
    } else {
        errno = ENOSYS;
        return -1;
    }
    if (ret != 0) {
        return -1;
    }
    // Each flag fills only its own part of the record; fields that were not asked for keep what
    // the caller had in them.
    if (flags & VELMST_STAT) {
        st->st = {};
        st->st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
        st->st.st_ino = sx.stx_ino;
        st->st.st_mode = sx.stx_mode;
        st->st.st_nlink = sx.stx_nlink;
        st->st.st_uid = sx.stx_uid;
        st->st.st_gid = sx.stx_gid;
        st->st.st_rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
        st->st.st_size = static_cast<off_t>(sx.stx_size);
        st->st.st_blksize = sx.stx_blksize;
        st->st.st_blocks = static_cast<blkcnt_t>(sx.stx_blocks);
        st->st.st_atim = to_timespec(sx.stx_atime);
        st->st.st_mtim = to_timespec(sx.stx_mtime);
        st->st.st_ctim = to_timespec(sx.stx_ctime);
    }
    if (flags & VELMST_CRTIME) {
        // statx can succeed without a creation time; its result mask tells whether the field was
        // really filled in.
        const bool known = (sx.stx_mask & STATX_BTIME) && !creation_time_hidden();
        st->st_crtime_sec = known ? static_cast<int32_t>(sx.stx_btime.tv_sec) : 0;
        st->st_crtime_nsec = known ? static_cast<int32_t>(sx.stx_btime.tv_nsec) : 0;
    }
    return 0;
}

#endif

}  // namespace velm::platform
