#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/diag.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

namespace {

constexpr char kSmbPasswd[] = "/usr/velm/etc/private/smbpasswd";

// A user line whose uid (the field after the first ':') is below 1024.
bool is_system_user(const char *line) {
    line += std::strspn(line, " \t");
    if (*line == '\0' || *line == '\n' || *line == '#') return false;
    const char *colon = std::strchr(line, ':');
    if (!colon) return false;
    const char *digits = colon + 1;
    size_t n = std::strspn(digits, "0123456789");
    if (n == 0 || digits[n] != ':') return false;
    return n < 5 && std::atoi(digits) < 1024;  // five digits or more is never below 1024
}

struct Closer {
    FILE *fp;
    ~Closer() {
        if (fp) std::fclose(fp);
    }
};

}  // namespace

// System users have no business in the SMB password file.
extern "C" int UpdateSmbPasswdSysUsers(void) {
    Closer in{std::fopen(kSmbPasswd, "re")};
    if (!in.fp) return -1;
    char tmp[] = "/usr/velm/etc/private/smbpasswd.XXXXXX";
    int fd = mkstemp(tmp);
    if (fd < 0) {
        VELM_LOG(LOG_ERR, "mkstemp tmpfile failed, %m");
        return -1;
    }
    Closer out{fdopen(fd, "w")};
    if (!out.fp) {
        VELM_LOG(LOG_ERR, "open tmpfile failed, %m");
        close(fd);
        unlink(tmp);
        return -1;
    }
    char *line = nullptr;
    size_t cap = 0;
    errno = 0;
    while (getline(&line, &cap, in.fp) >= 0) {
        if (is_system_user(line)) continue;
        if (std::fputs(line, out.fp) < 0) VELM_LOG(LOG_ERR, "fputs failed (%m) %s", line);
    }
    std::free(line);
    bool failed = false;
    if (std::ferror(in.fp)) {
        VELM_LOG(LOG_ERR, "read smbpasswd failed (%m) %d", errno);
        failed = true;
    } else {
        bool written = std::fflush(out.fp) == 0 && !std::ferror(out.fp) && fsync(fileno(out.fp)) == 0;
        if (std::fclose(out.fp) != 0) written = false;
        out.fp = nullptr;
        if (!written) {
            VELM_LOG(LOG_ERR, "write [%s] failed (%m) %d", tmp, errno);
            failed = true;
        }
    }
    if (!failed) {
        if (std::rename(tmp, kSmbPasswd) == 0) return 0;
        VELM_LOG(LOG_ERR, "write [%s] failed (%m) %d", tmp, errno);
    }
    unlink(tmp);
    return -1;
}
