// Writing a Mac resource fork through the file's "rsrc" fork, which the
// kernel only lets through when the owner-execute bit is set.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "accounts/ea/internal.h"
#include "common/diag.h"
#include "common/owners.h"
#include "common/root_scope.h"
#include "velm/accounts/ea.h"

VELM_SOURCE_NAME("ea_resource_fork_set");

namespace velm::ea {

namespace {

// Sets the owner-execute bit as root for the scope and puts the mode and the
// effective user back on every way out. The caller's file name may be
// swapped for a link to another file at any time, so both mode changes go
// through one descriptor of the file first seen.
class ForkAccess {
public:
    ForkAccess(const char *path, const struct stat &seen)
        : mode_(seen.st_mode), needed_(!(seen.st_mode & S_IXUSR)), root_(needed_) {
        if (!needed_) return;
        if (!root_.ok()) VELM_LOG(LOG_ERR, "Fail to seteuid(0). %m");
        fd_.reset(open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat now {};
        if (fd_.get() < 0 || fstat(fd_.get(), &now) != 0 || now.st_dev != seen.st_dev || now.st_ino != seen.st_ino) {
            if (fd_.get() >= 0) errno = ESTALE;
            VELM_LOG(LOG_ERR, "Fail to chmod. %m");
            swapped_ = errno == ESTALE || errno == ELOOP;
            return;
        }
        if (fchmod(fd_.get(), (mode_ | S_IXUSR) & 07777) != 0) {
            VELM_LOG(LOG_ERR, "Fail to chmod. %m");
            return;
        }
        changed_ = true;
    }
    // The name no longer leads to the file first seen: nothing may be written
    // through it as root.
    bool swapped() const { return swapped_; }
    ForkAccess(const ForkAccess &) = delete;
    ForkAccess &operator=(const ForkAccess &) = delete;
    ~ForkAccess() {
        const int saved = errno;  // keep the caller's reason
        if (changed_ && fchmod(fd_.get(), mode_ & 07777) != 0) VELM_LOG(LOG_ERR, "Fail to chmod. %m");
        fd_.close();
        if (needed_ && !root_.restore()) VELM_LOG(LOG_ERR, "Fail to seteuid() back. %m");
        errno = saved;
    }

private:
    mode_t mode_;
    bool needed_;
    RootScope root_;
    UniqueFd fd_;
    bool changed_ = false;
    bool swapped_ = false;
};

bool write_all(int fd, const void *data, size_t size) {
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

int resource_fork_set(const char *path, const void *value, size_t size, int flags) {
    // The first look is the caller's own and takes the name itself: a link
    // there is refused, never followed to a file the caller does not own.
    struct stat st;
    velm::UniqueFd seen(open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (seen.get() < 0 || fstat(seen.get(), &st) != 0) {
        VELM_LOG(LOG_ERR, "Fail to stat(%s). %m", path);
        return -1;
    }
    if (S_ISDIR(st.st_mode)) return VLIBC_FAIL(VELMERR_NOT_EXIST);
    if (S_ISLNK(st.st_mode)) {
        errno = ELOOP;
        VELM_LOG(LOG_ERR, "Fail to stat(%s). %m", path);
        return -1;
    }
    ForkAccess access(path, st);
    if (access.swapped()) return -1;
    // The fork is the fork of the file looked at first: it is reached from
    // that descriptor, never by the name again. By now the name may lead to
    // a folder of the caller's whose entry "rsrc" is a link to any file.
    const std::string fork = std::string(path) + "/rsrc";
    struct stat fork_st;
    if (fstatat(seen.get(), "rsrc", &fork_st, AT_SYMLINK_NOFOLLOW) != 0) {
        VELM_LOG(LOG_ERR, "Fail to stat(%s). %m", fork.c_str());
        return -1;
    }
    if ((flags & XATTR_REPLACE) && fork_st.st_size == 0) {
        errno = ENODATA;
        return -1;
    }
    if ((flags & XATTR_CREATE) && fork_st.st_size > 0) {
        errno = EEXIST;
        return -1;
    }
    velm::UniqueFd fd(openat(seen.get(), "rsrc", O_WRONLY | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        VELM_LOG(LOG_ERR, "Fail to open(%s). %m", fork.c_str());
        return -1;
    }
    if (!write_all(fd.get(), value, size)) {
        VELM_LOG(LOG_ERR, "Fail to write(%s). %m", fork.c_str());
        return -1;
    }
    sync();
    return 0;
}

}  // namespace velm::ea
