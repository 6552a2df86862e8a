// Private helpers of the FTP chroot-user operations.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <cstdlib>

#include "velm/core/strlist.h"

namespace velm::ftp {

// The settings file that says whether domain and directory users have homes.
inline constexpr char kInfoConf[] = "/etc/velminfo.conf";

// The listing behind VELMFTPChrootUserEnum, telling failures apart from an
// empty result: the number of entries in *ppList, or -1.
int chroot_user_list(VLIBCSzList **ppList, int type, const char *szName, const char *szDomain);

// Whether two user names (or user lines) are equal, case ignored.
bool same_user(const char *a, const char *b);

// Reads a file line by line without its line feeds, owning the buffer.
class LineReader {
public:
    explicit LineReader(FILE *fp) : fp_(fp) {}
    ~LineReader() { std::free(buf_); }
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;
    // The next line, or null at the end of the file or on a read error.
    char *next() {
        ssize_t len = getline(&buf_, &cap_, fp_);
        if (len < 0) return nullptr;
        if (len > 0 && buf_[len - 1] == '\n') buf_[len - 1] = '\0';
        return buf_;
    }

private:
    FILE *fp_;
    char *buf_ = nullptr;
    size_t cap_ = 0;
};

// Lines that do not name a user.
inline bool is_user_line(const char *line) { return line[0] != '\0' && line[0] != '#'; }

}  // namespace velm::ftp
