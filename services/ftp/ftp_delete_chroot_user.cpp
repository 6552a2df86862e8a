#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/diag.h"
#include "internal.h"
#include "velm/services/ftp.h"

VELM_SOURCE_NAME("ftp_delete_chroot_user");

namespace {

struct FileCloser {
    void operator()(FILE *fp) const { std::fclose(fp); }
};

// The new file beside the old one; removed unless it replaced the old one.
class TempFile {
public:
    TempFile() {
        int fd = mkstemp(path_);
        if (fd < 0) return;
        fp_ = fdopen(fd, "w");
        if (!fp_) {
            close(fd);
            unlink(path_);
        }
    }
    ~TempFile() {
        if (fp_) std::fclose(fp_);
        if (fp_ || !committed_) unlink(path_);
    }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    FILE *stream() const { return fp_; }
    // Syncs, gives it the mode and closes it; false with the stream closed.
    bool finish(mode_t mode) {
        bool ok = std::fflush(fp_) == 0 && fsync(fileno(fp_)) == 0 && fchmod(fileno(fp_), mode) == 0;
        ok = std::fclose(fp_) == 0 && ok;
        fp_ = nullptr;
        return ok;
    }
    bool replace(const char *target) {
        committed_ = std::rename(path_, target) == 0;
        return committed_;
    }

private:
    char path_[sizeof VELM_FTP_CHROOT_CONF ".XXXXXX"] = VELM_FTP_CHROOT_CONF ".XXXXXX";
    FILE *fp_ = nullptr;
    bool committed_ = false;
};

bool listed(const VLIBCSzList *pList, const char *line) {
    for (int i = 0; i < pList->nItem; ++i) {
        const char *item = VLIBCSzListGet(pList, i);
        if (item && velm::ftp::same_user(item, line)) return true;
    }
    return false;
}

}  // namespace

extern "C" int VELMFTPDeleteChrootUser(const VLIBCSzList *pList) {
    if (!pList) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return -1;
    }
    std::unique_ptr<FILE, FileCloser> in(std::fopen(VELM_FTP_CHROOT_CONF, "r"));
    if (!in) {
        if (errno == ENOENT) return 0;
        int err = errno;
        VLIBC_ERR_SET(VELMERR_OPEN);
        syslog(LOG_ERR, "%s(%d) fopen failed!! err=[%s]\n", __func__, __LINE__, std::strerror(err));
        return -1;
    }
    struct stat st;
    if (fstat(fileno(in.get()), &st) != 0) {
        VLIBC_ERR_SET(VELMERR_STAT);
        return -1;
    }
    TempFile out;
    if (!out.stream()) {
        VLIBC_ERR_SET(VELMERR_OPEN);
        return -1;
    }

    velm::ftp::LineReader reader(in.get());
    while (const char *line = reader.next()) {
        if (!velm::ftp::is_user_line(line) || listed(pList, line)) continue;
        if (std::fprintf(out.stream(), "%s\n", line) < 0) {
            VLIBC_ERR_SET(VELMERR_WRITE);
            return -1;
        }
    }
    // A short read must not cost the users that were not read.
    if (std::ferror(in.get())) {
        VLIBC_ERR_SET(VELMERR_READ);
        return -1;
    }
    if (!out.finish(st.st_mode & 07777)) {
        VLIBC_ERR_SET(VELMERR_WRITE);
        return -1;
    }
    if (!out.replace(VELM_FTP_CHROOT_CONF)) {
        VLIBC_ERR_SET(VELMERR_RENAME);
        return -1;
    }
    return 0;
}
