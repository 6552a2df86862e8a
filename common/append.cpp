#include "common/append.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "common/diag.h"
#include "common/rewrite.h"
#include "platform/platform.h"

VELM_SOURCE_NAME("file_append");

namespace velm {

namespace {

// One write at the end of an O_APPEND descriptor: the bytes it took, and in
// `end` the offset just past them (where the kernel put them, whatever other
// writers did before). -1 with errno when it took none.
ssize_t write_at_end(int fd, std::string_view text, off_t &end) {
    ssize_t n;
    do {
        n = write(fd, text.data(), text.size());
    } while (n < 0 && errno == EINTR);
    if (n >= 0) end = lseek(fd, 0, SEEK_CUR);
    return n;
}

bool read_at(int fd, off_t offset, std::string &buf) {
    for (size_t done = 0; done < buf.size();) {
        const ssize_t n = pread(fd, buf.data() + done, buf.size() - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Takes back `written`, which a failed append put just before `end`, only
// while the file still ends there with exactly those bytes: a file another
// writer added to, cleared or cut meanwhile keeps what it has, and the file
// only ever gets shorter. errno is kept for the caller's report.
void take_back(int fd, off_t end, std::string_view written) {
    if (written.empty() || end < static_cast<off_t>(written.size())) return;
    const int saved = errno;
    const off_t start = end - static_cast<off_t>(written.size());
    struct stat st {};
    std::string tail(written.size(), '\0');
    if (fstat(fd, &st) != 0 || st.st_size != end || !read_at(fd, start, tail) || tail != written) {
        VELM_LOG(LOG_ERR, "a failed append of %zu bytes stays: the file changed since", written.size());
    } else if (ftruncate(fd, start) != 0 || fsync(fd) != 0) {
        VELM_LOG(LOG_ERR, "cannot take a failed append back to %lld bytes (%m)", static_cast<long long>(start));
    }
    errno = saved;
}

// The name still stands for the file the descriptor holds: a file replaced
// whole meanwhile (a rewrite renamed a new copy over it) is read by no one
// any more, and text appended to it is lost. ESTALE when it was replaced.
bool still_named(int fd, const std::string &path) {
    struct stat named {}, held {};
    if (fstat(fd, &held) != 0) return false;
    if (stat(path.c_str(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
        errno = ESTALE;
        return false;
    }
    return true;
}

}  // namespace

Append::~Append() {
    out_.reset();
    std::free(text_);
}

bool Append::open(bool create) {
    // A link is written through only when root alone controls it, as by a
    // rewrite (root_link_target): never into a file another user chose.
    const std::optional<std::string> file = root_link_target(path_);
    if (!file) return false;
    UniqueFd fd = open_regular(file->c_str(), O_RDWR | O_APPEND | (create ? O_CREAT : 0), 0666);
    struct stat st {};
    if (!fd || fstat(fd.get(), &st) != 0) return false;
    UniqueFd read_fd(fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    UniqueFile in(read_fd ? fdopen(read_fd.get(), "r") : nullptr);
    if (!in) return false;
    read_fd.release();
    UniqueFile out(open_memstream(&text_, &size_));
    if (!out) return false;
    fd_ = std::move(fd);
    in_ = std::move(in);
    out_ = std::move(out);
    length_ = st.st_size;
    return true;
}

bool Append::commit() {
    if (!out_) return false;
    // The error flag too: a write that failed earlier dropped its text.
    bool ok = std::fflush(out_.get()) == 0 && !std::ferror(out_.get());
    if (std::fclose(out_.release()) != 0) ok = false;
    in_.reset();
    const std::string_view text(text_ ? text_ : "", size_);
    if (ok && !text.empty() && !still_named(fd_.get(), path_)) ok = false;
    if (ok && !text.empty()) {
        off_t end = 0;
        const ssize_t n = write_at_end(fd_.get(), text, end);
        if (n >= 0 && static_cast<size_t>(n) == text.size()) {
            // Replaced between the write and the sync: the text went nowhere.
            if (platform::sync_file(fd_.get(), path_) != 0 || !still_named(fd_.get(), path_)) {
                take_back(fd_.get(), end, text);
                ok = false;
            }
        } else {
            if (n >= 0) {
                take_back(fd_.get(), end, text.substr(0, static_cast<size_t>(n)));
                errno = ENOSPC;
            }
            ok = false;
        }
    }
    // Written and synced (or taken back): a late close error changes nothing
    // on disk, and a caller told "failed" would add the line again.
    fd_.reset();
    return ok;
}

bool append_whole(int fd, std::string_view text) {
    if (text.empty()) return true;
    off_t end = 0;
    const ssize_t n = write_at_end(fd, text, end);
    if (n >= 0 && static_cast<size_t>(n) == text.size()) return true;
    if (n >= 0) {
        take_back(fd, end, text.substr(0, static_cast<size_t>(n)));
        errno = ENOSPC;
    }
    return false;
}

}  // namespace velm
