#include "common/append.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>

#include "common/diag.h"
#include "common/rewrite.h"
#include "platform/platform.h"

VELM_SOURCE_NAME("file_append");

namespace velm {

namespace {

// Takes the file back to `length` when it grew; errno is kept for the
// caller's report.
void truncate_to(int fd, off_t length) {
    const int saved = errno;
    struct stat st {};
    if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size != length) {
        if (ftruncate(fd, length) != 0 || fsync(fd) != 0)
            VELM_LOG(LOG_ERR, "cannot cut a failed append back to %lld bytes (%m)", static_cast<long long>(length));
    }
    errno = saved;
}

}  // namespace

Append::~Append() {
    if (stream_) {
        (void)std::fclose(stream_.release());  // failing anyway: what it flushes is cut back below
        cut_back();
    }
}

bool Append::open(bool create) {
    UniqueFd fd = open_regular(path_.c_str(), O_RDWR | O_APPEND | (create ? O_CREAT : 0), 0666);
    struct stat st {};
    if (!fd || fstat(fd.get(), &st) != 0) return false;
    UniqueFd keep(fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!keep) return false;
    stream_.reset(fdopen(fd.get(), "a+"));
    if (!stream_) return false;
    fd.release();
    keep_ = std::move(keep);
    length_ = st.st_size;
    return true;
}

bool Append::commit() {
    if (!stream_) return false;
    bool ok = std::fflush(stream_.get()) == 0 && !std::ferror(stream_.get()) &&
              platform::sync_file(keep_.get(), path_) == 0;
    if (std::fclose(stream_.release()) != 0) ok = false;
    if (!ok) cut_back();
    keep_.reset();
    return ok;
}

void Append::cut_back() const { truncate_to(keep_.get(), length_); }

bool append_whole(int fd, std::string_view text) {
    const off_t length = lseek(fd, 0, SEEK_END);
    if (length < 0) return false;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            truncate_to(fd, length);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace velm
