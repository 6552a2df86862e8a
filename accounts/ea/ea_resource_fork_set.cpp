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
// effective user back on every way out.
class ForkAccess {
public:
    ForkAccess(const char *path, mode_t mode)
        : path_(path), mode_(mode), needed_(!(mode & S_IXUSR)), root_(needed_) {
        if (!needed_) return;
        if (!root_.ok()) VELM_LOG(LOG_ERR, "Fail to seteuid(0). %m");
        if (chmod(path_, (mode_ | S_IXUSR) & 07777) != 0) {
            VELM_LOG(LOG_ERR, "Fail to chmod. %m");
            return;
        }
        changed_ = true;
    }
    ForkAccess(const ForkAccess &) = delete;
    ForkAccess &operator=(const ForkAccess &) = delete;
    ~ForkAccess() {
        const int saved = errno;  // keep the caller's reason
        if (changed_ && chmod(path_, mode_ & 07777) != 0) VELM_LOG(LOG_ERR, "Fail to chmod. %m");
        if (needed_ && !root_.restore()) VELM_LOG(LOG_ERR, "Fail to seteuid() back. %m");
        errno = saved;
    }

private:
    const char *path_;
    mode_t mode_;
    bool needed_;
    RootScope root_;
    bool changed_ = false;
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
    struct stat st;
    if (stat(path, &st) != 0) {
        VELM_LOG(LOG_ERR, "Fail to stat(%s). %m", path);
        return -1;
    }
    if (S_ISDIR(st.st_mode)) return VLIBC_FAIL(VELMERR_NOT_EXIST);
    ForkAccess access(path, st.st_mode);
    const std::string fork = std::string(path) + "/rsrc";
    struct stat fork_st;
    if (stat(fork.c_str(), &fork_st) != 0) {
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
    velm::UniqueFd fd(open(fork.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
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
