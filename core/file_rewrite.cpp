/*
 * Replaces a file as a whole. open() creates a temporary file beside the target, the caller writes
 * the new content there, and commit() renames it over the target. Until that rename the target is
 * untouched, and a rewrite destroyed without a commit removes its temporary file.
 */
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "diag.h"
#include "core/internal.h"

VELM_SOURCE_NAME("file_rewrite");

namespace velm::core {

namespace {
mode_t default_file_mode() {
    // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives mode
    // 0644.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}
}  // namespace

Rewrite::~Rewrite() { discard(); }

bool Rewrite::open(Missing missing) {
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        in_.reset(fdopen(fd, "r"));
        if (!in_) {
            ::close(fd);
            VLIBC_ERR_SET(VELMERR_OPEN);
            return false;
        }
        struct stat st;
        // The stream in in_ owns the descriptor from here on, so the returns below must not close
        // it.
        if (fstat(fd, &st) != 0) {
            VLIBC_ERR_SET(VELMERR_STAT);
            return false;
        }
        // Opening a directory for reading succeeds, so it has to be turned away here.
        if (S_ISDIR(st.st_mode)) {
            VLIBC_ERR_SET(VELMERR_OPEN);
            return false;
        }
        existed_ = true;
        uid_ = st.st_uid;
        gid_ = st.st_gid;
        mode_ = st.st_mode & 07777;
        chown_ = true;
    } else if (errno == ENOENT && missing != Missing::Fail) {
        existed_ = false;
        if (missing == Missing::RealOwner0644) {
            uid_ = getuid();
            gid_ = getgid();
            mode_ = 0644;
            chown_ = true;
        } else {
            mode_ = default_file_mode();
        }
    } else {
        VLIBC_ERR_SET(VELMERR_OPEN);
        return false;
    }

    // The same directory means the same file system, which rename() needs.
    temp_ = path_ + ".XXXXXX";
    int tfd = mkostemp(temp_.data(), O_CLOEXEC);
    if (tfd < 0) {
        // No file was created, so discard() must find no name to unlink.
        temp_.clear();
        VLIBC_ERR_SET(VELMERR_OPEN);
        return false;
    }
    out_ = fdopen(tfd, "w");
    if (!out_) {
        ::close(tfd);
        discard();
        VLIBC_ERR_SET(VELMERR_OPEN);
        return false;
    }
    return true;
}

bool Rewrite::commit() {
    if (!out_) return false;
    int fd = fileno(out_);
    // The order matters: fsync() covers only what fflush() has handed to the kernel, and a change
    // of owner can clear set-ID bits, so the mode comes last. ferror() brings up write errors that
    // the callers left unchecked.
    bool ok = std::fflush(out_) == 0 && !std::ferror(out_) && fsync(fd) == 0 &&
              (!chown_ || fchown(fd, uid_, gid_) == 0) && fchmod(fd, mode_) == 0;
    if (std::fclose(out_) != 0) ok = false;
    // fclose() ends the stream even when it fails, and a null out_ keeps discard() from closing it
    // twice.
    out_ = nullptr;
    if (!ok) {
        discard();
        VLIBC_ERR_SET(VELMERR_WRITE);
        return false;
    }
    if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
        discard();
        VLIBC_ERR_SET(VELMERR_RENAME);
        return false;
    }
    // The temporary name no longer exists, and clearing it leaves the destructor nothing to
    // unlink.
    temp_.clear();
    in_.reset();
    return true;
}

int Rewrite::each_line(const LineVisit &edit, int read_error) {
    // A target that did not exist has no input stream and counts as having no lines.
    if (!in()) return 0;
    LineReader reader(in());
    std::string_view line;
    int changes = 0;
    while (reader.next(line)) {
        int n = edit(line);
        if (n < 0) return -1;
        changes += n;
    }
    if (reader.failed()) {
        VLIBCErrSet(read_error, kVelmSourceName, __LINE__);
        return -1;
    }
    return changes;
}

int Rewrite::finish(int changes) {
    if (changes == 0) {
        VLIBC_ERR_SET(VELMERR_NOT_FOUND);
        return 0;
    }
    return commit() ? changes : -1;
}

void Rewrite::discard() {
    if (out_) {
        std::fclose(out_);
        out_ = nullptr;
    }
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        temp_.clear();
    }
}

}  // namespace velm::core
