#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/diag.h"
#include "common/root_files.h"
#include "updater/internal.h"

VELM_SOURCE_NAME("updater");

namespace velm::updater {

namespace {

// Other programs only read the status files: root alone writes them.
constexpr mode_t kStatusMode = 0644;
// Another user may make an entry at the name between our look and our create.
constexpr int kTries = 8;

bool usable_kind(const struct stat &st, bool accept_fifo) {
    return S_ISREG(st.st_mode) || (accept_fifo && S_ISFIFO(st.st_mode));
}

bool trusted(const struct stat &st, bool accept_fifo) {
    return usable_kind(st, accept_fifo) && st.st_nlink == 1 && is_root_only(st);
}

// What another user could have put there: anything of theirs, or a file or
// FIFO of root's that others may write or that has a second name.
bool planted(const struct stat &st, bool accept_fifo) {
    return st.st_uid != 0 || (usable_kind(st, accept_fifo) && !trusted(st, accept_fifo));
}

// A fresh file, never through a name someone else made.
UniqueFd create(const char *path) {
    UniqueFd fd(open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, kStatusMode));
    // The mode is exact whatever umask the caller left.
    if (fd && fchmod(fd.get(), kStatusMode) != 0) return {};
    return fd;
}

// A fresh file renamed over what another user planted at the name: a
// file, a link or a FIFO is replaced in one step (the user cannot put it
// back between a removal and a create), a folder moved aside first.
UniqueFd place_fresh(const char *path) {
    TempFile fresh(std::string(path) + ".XXXXXX");
    UniqueFd fd;
    if (fresh && fchmod(fresh.fd(), kStatusMode) == 0 && (fd = UniqueFd(fcntl(fresh.fd(), F_DUPFD_CLOEXEC, 0))) &&
        place_root_file(fresh, path))
        return fd;
    const int err = errno;
    fd.reset();
    fresh.remove();
    errno = err;
    return {};
}

}  // namespace

UniqueFd open_status_file(const char *path, bool accept_fifo) {
    for (int attempt = 0; attempt < kTries; ++attempt) {
        struct stat st {};
        if (lstat(path, &st) != 0) {
            if (errno != ENOENT) return {};
            if (UniqueFd fd = create(path)) return fd;
            if (errno == EEXIST) continue;
            return {};
        }
        if (planted(st, accept_fifo)) {
            VELM_LOG(LOG_ERR, "replace %s: not root's own file", path);
            UniqueFd fd = place_fresh(path);
            if (!fd) VELM_LOG(LOG_ERR, "cannot replace %s [%m]", path);
            return fd;
        }
        if (!usable_kind(st, accept_fifo)) {
            // Root's own link, folder or device: left alone and not used.
            errno = EPERM;
            return {};
        }
        // Non-blocking: neither the open nor a write waits on a FIFO.
        UniqueFd fd(open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        struct stat opened {};
        if (fd && fstat(fd.get(), &opened) == 0 && trusted(opened, accept_fifo)) return fd;
        if (!fd && errno != ENOENT && errno != ELOOP && errno != ENXIO) return {};
        // Swapped since the look: look again.
    }
    errno = EAGAIN;
    return {};
}

}  // namespace velm::updater
