// Paths handed to the file-index queue.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/diag.h"
#include "internal.h"

VELM_SOURCE_NAME("findex_path");

namespace velm::index {

// Builds an absolute path first, then lets realpath resolve it; the folding by text further down
// runs when realpath fails.
std::optional<std::string> normalize(const char *path) {
    if (!path || !*path || std::strpbrk(path, "\r\n")) return std::nullopt;
    std::string full;
    if (path[0] == '/') {
        full = path;
    } else {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return std::nullopt;
        std::string_view rel(path);
        // One leading "./" is dropped here; further "." parts are left to realpath or to the
        // folding below.
        if (rel.starts_with("./")) rel.remove_prefix(2);
        full = cwd;
        if (full.back() != '/') full += '/';
        full += rel;
    }
    if (full.size() >= PATH_MAX) return std::nullopt;
    // A path that no longer exists (a deleted file) is resolved by its
    // text: "." and ".." components are folded, never past the root.
    if (char *resolved = realpath(full.c_str(), nullptr)) {
        // realpath allocated the text, so it is copied before it is freed.
        full = resolved;
        std::free(resolved);
        return full;
    }
    std::vector<std::string_view> parts;
    std::string_view rest(full);
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        // Without a further slash the count is npos, and substr takes all that is left as the last
        // part.
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A ".." with nothing left to drop refuses the whole path: "/a/../../b" gives nullopt,
            // while "/a/../b" gives "/b".
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    // The parts are views into full, so the result is built in a string of its own and full is
    // overwritten last.
    std::string folded;
    for (std::string_view part : parts) {
        folded += '/';
        folded += part;
    }
    if (folded.empty()) folded = "/";
    // The text form keeps a trailing slash: a deleted "/volume1/old/" stays as it is, where
    // realpath would drop the slash of an existing folder.
    if (full.size() > 1 && full.back() == '/') folded += '/';
    full = folded;
    return full;
}

bool indexable(const std::string &path) {
    int n = 0, used = 0;
    // %n does not count in sscanf's result and is stored once the slash after the number has
    // matched. "/volume1" therefore returns 1 with used still 0 and is refused, while "/volume1/a"
    // sets used to 9.
    if (!(std::sscanf(path.c_str(), "/volume%d/%n", &n, &used) == 1 && used > 0) &&
        !(std::sscanf(path.c_str(), "/volumeGluster%d/%n", &n, &used) == 1 && used > 0))
        return false;
    // "/volume1/" is 9 characters long and used is 9: the bare volume root is not indexable.
    if (static_cast<size_t>(used) >= path.size()) return false;
    for (const char *banned :
         {"/@attrdir", "/VELM@.fileindexdb", "/VELM@file_index_queue", "/.VELMPPSDB", "/.DS_Store"}) {
        // Matched as plain text anywhere in the path, so a longer name that begins with one of
        // these is refused as well.
        if (path.find(banned) != std::string::npos) return false;
    }
    return true;
}

}  // namespace velm::index
