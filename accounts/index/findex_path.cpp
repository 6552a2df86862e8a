// Paths handed to the file-index queue.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/diag.h"
#include "internal.h"

VELM_SOURCE_NAME("findex_path");

namespace velm::index {

std::optional<std::string> normalize(const char *path) {
    if (!path || !*path || std::strpbrk(path, "\r\n")) return std::nullopt;
    std::string full;
    if (path[0] == '/') {
        full = path;
    } else {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return std::nullopt;
        std::string_view rel(path);
        if (rel.starts_with("./")) rel.remove_prefix(2);
        full = cwd;
        if (full.back() != '/') full += '/';
        full += rel;
    }
    if (full.size() >= PATH_MAX) return std::nullopt;
    // A path that does not exist (yet, or any more) is used as given, but
    // it must not climb out of where it names.
    if (char *resolved = realpath(full.c_str(), nullptr)) {
        full = resolved;
        std::free(resolved);
    }
    for (size_t pos = 0; (pos = full.find("/..", pos)) != std::string::npos; ++pos) {
        const char after = pos + 3 < full.size() ? full[pos + 3] : '\0';
        if (after == '/' || after == '\0') return std::nullopt;
    }
    return full;
}

bool indexable(const std::string &path) {
    int n = 0, used = 0;
    if (!(std::sscanf(path.c_str(), "/volume%d/%n", &n, &used) == 1 && used > 0) &&
        !(std::sscanf(path.c_str(), "/volumeGluster%d/%n", &n, &used) == 1 && used > 0))
        return false;
    if (static_cast<size_t>(used) >= path.size()) return false;
    for (const char *banned :
         {"/@attrdir", "/VELM@.fileindexdb", "/VELM@file_index_queue", "/.VELMPPSDB", "/.DS_Store"}) {
        if (path.find(banned) != std::string::npos) return false;
    }
    return true;
}

}  // namespace velm::index
