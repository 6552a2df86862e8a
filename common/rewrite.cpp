#include "common/rewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>

#include "common/lines.h"
#include "common/root_files.h"
#include "common/root_walk.h"
#include "platform/platform.h"
#include "velm/core/error.h"

namespace velm {

namespace {

constexpr char kDefaultSource[] = "file_rewrite";

mode_t default_file_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

std::string folder_of(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string scratch_pattern(const std::string &path, const std::string &dir) {
    if (dir.empty()) return path + ".XXXXXX";
    size_t slash = path.rfind('/');
    return dir + "/" + (slash == std::string::npos ? path : path.substr(slash + 1)) + ".XXXXXX";
}

// A rename is only durable once the folder that holds the name is synced; the
// file is already in place, so a failure here is not the caller's failure.
void sync_folder(const std::string &path) {
    UniqueFd dir(::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) (void)fsync(dir.get());
}

}  // namespace

UniqueFd open_regular(const char *path, int flags, mode_t mode) {
    struct stat st {};
    UniqueFd fd = detail::open_nonblocking(AT_FDCWD, path, flags, mode, st);
    if (!fd) return fd;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return UniqueFd();
    }
    return fd;
}

UniqueFd open_text_fd(const char *path) {
    struct stat st {};
    UniqueFd fd = detail::open_nonblocking(AT_FDCWD, path, O_RDONLY, 0, st);
    if (!fd || fcntl(fd.get(), F_SETFL, 0) != 0) return UniqueFd();
    return fd;
}

UniqueFile open_text_stream(const char *path) {
    UniqueFd fd = open_text_fd(path);
    if (!fd) return nullptr;
    UniqueFile in(fdopen(fd.get(), "r"));
    if (in) fd.release();
    return in;
}

// ---- TempFile ----

bool TempFile::create(std::string pattern) {
    remove();
    int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return false;
    fd_.reset(fd);
    path_ = std::move(pattern);
    return true;
}

bool TempFile::adopt(std::string path) {
    remove();
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return false;
    fd_ = std::move(fd);
    path_ = std::move(path);
    return true;
}

UniqueFile TempFile::stream(const char *mode) const {
    UniqueFd fd(fd_ ? dup(fd_.get()) : -1);
    UniqueFile file(fd ? fdopen(fd.get(), mode) : nullptr);
    if (file) fd.release();
    return file;
}

bool TempFile::rename_to(const char *target) {
    if (path_.empty() || std::rename(path_.c_str(), target) != 0) return false;
    path_.clear();
    fd_.reset();
    return true;
}

void TempFile::remove() {
    fd_.reset();
    if (!path_.empty()) {
        unlink(path_.c_str());
        path_.clear();
    }
}

// ---- Rewrite ----

Rewrite::Rewrite(std::string path, Options options) : path_(std::move(path)), options_(std::move(options)) {
    if (!options_.source) options_.source = kDefaultSource;
}

Rewrite::~Rewrite() { discard(); }

void Rewrite::fail(int code, int line) const {
    int saved = errno;
    VLIBCErrSet(code, options_.source, line);
    errno = saved;
}

bool Rewrite::open(Missing missing) {
    // A configuration file kept as a link stays a link: a link only root can
    // re-point is written through (the file it names is replaced, beside
    // itself), also by a fresh rewrite, so that the file the link names never
    // keeps an old secret. Any other link is refused, since the rename would
    // put a plain file at the link's name or write where another user chose;
    // a fresh file, owing nothing to what stood at the name, replaces such a
    // link instead (as it always did: "/etc/resolv.conf" may link into "/tmp",
    // and name resolution must go on). `replace_link` replaces any link
    // ("/etc/localtime" names a file of the zone database, never written).
    const bool replace_link = options_.fresh && options_.replace_link;
    std::optional<std::string> file = replace_link ? path_ : root_link_target(path_);
    if (!file && options_.fresh) file = path_;
    if (!file) {
        fail(VELMERR_OPEN, __LINE__);
        return false;
    }
    if (*file != path_) {
        // Only a regular file is replaced through a link, never a folder, a
        // device or a FIFO that the link names.
        struct stat st {};
        if (options_.fresh && lstat(file->c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            fail(VELMERR_OPEN, __LINE__);
            return false;
        }
        path_ = *file;
        options_.scratch_dir.clear();  // a folder chosen for the name may be on another file system
    }
    UniqueFd fd;
    // Never blocking on the old file: a FIFO planted at the name would hold
    // the caller for ever. Only a regular file is rewritten.
    if (!options_.fresh) fd = open_regular(path_.c_str(), O_RDONLY);
    if (options_.fresh) {
        existed_ = false;
        mode_ = default_file_mode();
    } else if (fd) {
        struct stat st;
        if (fstat(fd.get(), &st) != 0) {
            fail(VELMERR_STAT, __LINE__);
            return false;
        }
        in_.reset(fdopen(fd.get(), "r"));
        if (!in_) {
            fail(VELMERR_OPEN, __LINE__);
            return false;
        }
        fd.release();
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
        fail(VELMERR_OPEN, __LINE__);
        return false;
    }
    if (options_.mode != kKeepMode) {
        mode_ = options_.mode;
        chown_ = false;
    }

    if (!temp_.create(scratch_pattern(path_, options_.scratch_dir))) {
        fail(VELMERR_OPEN, __LINE__);
        return false;
    }
    out_ = temp_.stream();
    if (!out_) {
        discard();
        fail(VELMERR_OPEN, __LINE__);
        return false;
    }
    (void)temp_.close();  // nothing is written through it: the stream has its own
    return true;
}

bool Rewrite::commit() {
    if (!out_) return false;
    int fd = fileno(out_.get());
    // The error flag too: a write that failed earlier dropped its data, and
    // the flush of what came after it may well succeed.
    bool ok = std::fflush(out_.get()) == 0 && !std::ferror(out_.get()) &&
              (!options_.sync || platform::sync_file(fd, path_) == 0) &&
              (!chown_ || fchown(fd, uid_, gid_) == 0) && fchmod(fd, mode_) == 0;
    if (std::fclose(out_.release()) != 0) ok = false;
    if (!ok) {
        discard();
        fail(VELMERR_WRITE, __LINE__);
        return false;
    }
    if (!temp_.rename_to(path_.c_str())) {
        discard();
        fail(VELMERR_RENAME, __LINE__);
        return false;
    }
    in_.reset();
    if (options_.sync) sync_folder(path_);
    return true;
}

int Rewrite::each_line(const std::function<int(std::string_view line)> &edit, int read_error) {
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
        fail(read_error, __LINE__);
        return -1;
    }
    return changes;
}

int Rewrite::finish(int changes) {
    if (changes == 0) {
        fail(VELMERR_NOT_FOUND, __LINE__);
        return 0;
    }
    return commit() ? changes : -1;
}

void Rewrite::discard() {
    out_.reset();
    temp_.remove();
}

int Rewrite::replace(const char *path, std::string_view content, Missing missing, Options options) {
    Rewrite rewrite(path, std::move(options));
    if (!rewrite.open(missing)) return -1;
    if (!content.empty() && std::fwrite(content.data(), 1, content.size(), rewrite.out()) != content.size()) {
        rewrite.fail(VELMERR_WRITE, __LINE__);
        return -1;
    }
    return rewrite.commit() ? 0 : -1;
}

// ---- EditCopy ----

namespace {

// Every folder from `dir` up to "/" belongs to root and no group or other
// user may write it: no one else can rename or replace a name inside.
bool folders_root_only(std::string dir) {
    for (;;) {
        struct stat st {};
        if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !is_root_only(st)) return false;
        if (dir == "/" || dir == ".") return true;
        dir = folder_of(dir);
    }
}

}  // namespace

std::optional<std::string> root_link_target(const std::string &path) {
    std::string name = path;
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
        if (hops == 8) {
            errno = ELOOP;
            return std::nullopt;
        }
        char buf[PATH_MAX];
        if (st.st_uid != 0 || !folders_root_only(folder_of(name))) break;
        const ssize_t n = readlink(name.c_str(), buf, sizeof buf - 1);
        if (n <= 0) break;
        std::string next(buf, static_cast<size_t>(n));
        name = next.front() == '/' ? next : folder_of(name) + "/" + next;
        // The file the link names is replaced by a rename in its folder.
        if (!folders_root_only(folder_of(name))) break;
    }
    errno = EPERM;
    return std::nullopt;
}
EditCopy::EditCopy(std::string path, const char *source)
    : target_(std::move(path)), source_(source ? source : kDefaultSource) {}

void EditCopy::fail(int code, int line) const {
    int saved = errno;
    VLIBCErrSet(code, source_, line);
    errno = saved;
}

bool EditCopy::open() {
    // A link is followed only when no one but root can re-point it: the
    // copy is then made beside the file it names and renamed over that file,
    // and the link stays. Any other link is refused: the rename would put a
    // file where the link was, or write where another user chose.
    const std::optional<std::string> file = root_link_target(target_);
    if (!file) {
        fail(VELMERR_OPEN, __LINE__);
        return false;
    }
    target_ = *file;
    UniqueFd in = open_regular(target_.c_str(), O_RDONLY | O_NOFOLLOW);
    struct stat st {};
    if (!in || fstat(in.get(), &st) != 0) {
        fail(VELMERR_OPEN, __LINE__);
        return false;
    }
    if (!copy_.create(target_ + ".XXXXXX")) {
        fail(VELMERR_OPEN, __LINE__);
        return false;
    }
    char buf[8192];
    ssize_t n;
    while ((n = read(in.get(), buf, sizeof buf)) > 0) {
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(copy_.fd(), buf + done, static_cast<size_t>(n - done));
            if (w <= 0) {
                copy_.remove();
                fail(VELMERR_WRITE, __LINE__);
                return false;
            }
            done += w;
        }
    }
    if (n < 0) {
        copy_.remove();
        fail(VELMERR_READ, __LINE__);
        return false;
    }
    // The edits keep the copy's owner and mode, so it takes the file's now.
    if (fchown(copy_.fd(), st.st_uid, st.st_gid) != 0 || fchmod(copy_.fd(), st.st_mode & 07777) != 0 ||
        !copy_.close()) {
        copy_.remove();
        fail(VELMERR_WRITE, __LINE__);
        return false;
    }
    return true;
}

bool EditCopy::commit() {
    // The edits replaced the copy by name: sync what the name holds now.
    UniqueFd fd(::open(copy_.path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd || platform::sync_file(fd.get(), target_) != 0) {
        copy_.remove();
        fail(VELMERR_WRITE, __LINE__);
        return false;
    }
    if (!copy_.rename_to(target_.c_str())) {
        copy_.remove();
        fail(VELMERR_RENAME, __LINE__);
        return false;
    }
    sync_folder(target_);
    return true;
}

bool SavedFile::read() {
    content_.clear();
    UniqueFile in(open_text_stream(path_));
    if (!in) {
        existed_ = false;
        if (errno == ENOENT) return true;
        VLIBCErrSet(VELMERR_OPEN, source_ ? source_ : kDefaultSource, __LINE__);
        return false;
    }
    char block[8192];
    size_t n = 0;
    while ((n = std::fread(block, 1, sizeof block, in.get())) > 0) content_.append(block, n);
    if (std::ferror(in.get())) {
        VLIBCErrSet(VELMERR_READ, source_ ? source_ : kDefaultSource, __LINE__);
        return false;
    }
    existed_ = true;
    return true;
}

bool SavedFile::put_back() const {
    if (!existed_) return unlink(path_) == 0 || errno == ENOENT;
    Rewrite::Options options;
    options.source = source_;
    return Rewrite::replace(path_, content_, Rewrite::Missing::RealOwner0644, options) == 0;
}

}  // namespace velm
