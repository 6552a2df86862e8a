/*
 * Supplies the sandbox's fail-fast helpers, in which a failed system call ends the process through
 * die, so callers go on without checking results.
 */
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sandbox/internal.h"

namespace velm::sim::detail {

void die(std::string_view what) {
    // Saved first, because printing may change errno.
    int err = errno;
    std::fprintf(stderr, "velm sandbox: %.*s: %s\n", static_cast<int>(what.size()), what.data(),
                 std::strerror(err));
    _exit(125);
}

void must(long rc, std::string_view what) {
    if (rc < 0) die(what);
}

void make_dirs(const std::string &path, mode_t mode) {
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        // Acts at each slash and at the end, so "/a/b" makes "/a", then "/a/b".
        if (pos != path.size() && path[pos] != '/') continue;
        std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), mode) == 0) {
            chmod(part.c_str(), mode);  // not narrowed by the umask
            continue;
        }
        struct stat st;
        if (errno != EEXIST || stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) die("mkdir " + part);
    }
}

void write_text(const std::string &path, std::string_view content, mode_t mode) {
    // O_NOFOLLOW makes a symlink at the path an error instead of writing through it.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) die("create " + path);
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) die("write " + path);
        done += static_cast<size_t>(n);
    }
    // open applies the umask, and ignores the mode when the file already exists.
    fchmod(fd, mode);
    close(fd);
}

int exit_code(int wait_status) {
    // A process killed by signal 9 gives 137.
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return WEXITSTATUS(wait_status);
}

}  // namespace velm::sim::detail
