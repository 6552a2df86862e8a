#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/diag.h"
#include "common/lines.h"
#include "common/rewrite.h"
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
    // The value counts, not its spelling: "00002" is uid 2. Past the leading
    // zeros, five digits or more is never below 1024 (nor fits atoi).
    const size_t zeros = std::strspn(digits, "0");
    return n - zeros < 5 && std::atoi(digits + zeros) < 1024;
}

}  // namespace

// System users have no business in the SMB password file.
extern "C" int UpdateSmbPasswdSysUsers(void) {
    // The new file is private to root, whatever the old one was.
    velm::Rewrite::Options options;
    options.mode = 0600;
    options.source = kVelmSourceName;
    velm::Rewrite passwd(kSmbPasswd, options);
    if (!passwd.open()) {
        if (passwd.in()) VELM_LOG(LOG_ERR, "mkstemp tmpfile failed, %m");
        return -1;
    }
    velm::LineReader reader(passwd.in());
    errno = 0;
    std::string_view line;
    while (reader.next(line)) {
        if (is_system_user(line.data())) continue;
        // The line holds the user's password hashes: only the name is logged.
        if (std::fwrite(line.data(), 1, line.size(), passwd.out()) != line.size()) {
            const std::string_view user = line.substr(0, line.find_first_of(":\n"));
            VELM_LOG(LOG_ERR, "fputs failed (%m) %.*s", static_cast<int>(user.size()), user.data());
        }
    }
    if (reader.failed()) {
        VELM_LOG(LOG_ERR, "read smbpasswd failed (%m) %d", errno);
        return -1;
    }
    if (passwd.commit()) return 0;
    VELM_LOG(LOG_ERR, "write [%s] failed (%m) %d", kSmbPasswd, errno);
    return -1;
}
