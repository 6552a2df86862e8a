/*
 * Reads key/value lines into the caller's hash, either all of them or just those of the listed
 * keys. A listed key is crossed off when found, and reading ends once none is left. The result is
 * the count of the whole hash, so pairs it held before are included.
 */
#include <set>
#include <string>

#include "diag.h"
#include "core/internal.h"

VELM_SOURCE_NAME("file_get_keys");

using namespace velm::core;

extern "C" int VLIBCFileGetKeys(const char *szFile, const VLIBCSzList *pKeyList, VLIBCSzHash **ppHash,
                                const char *szSep) {
    if (!szFile || !ppHash || !*ppHash || !szSep || !*szSep) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return -1;
    }
    std::set<std::string, std::less<>> wanted;
    if (pKeyList) {
        for (int i = 0; i < pKeyList->nItem; ++i) wanted.emplace(VLIBCSzListGet(pKeyList, i));
    }
    // Settled before the loop, because the set also becomes empty once the last listed key is
    // found.
    const bool all = wanted.empty();

    File in(std::fopen(szFile, "re"));
    if (!in) {
        VLIBC_ERR_SET(VELMERR_OPEN);
        return -1;
    }
    LineReader reader(in.get());
    std::string_view line;
    while ((all || !wanted.empty()) && reader.next(line)) {
        if (is_comment_line(line)) continue;
        line = without_newline(line);
        // szSep is a set of characters, not one string. With `=:` the line `:a: b` has begin 1 and
        // sep 2, which gives the key `a` and the value `b`.
        size_t begin = line.find_first_not_of(szSep);
        if (begin == std::string_view::npos) continue;
        size_t sep = line.find_first_of(szSep, begin);
        // A line such as `a=` is passed over before the key is crossed off, so a later line can
        // still supply it.
        if (sep == std::string_view::npos || sep + 1 == line.size()) continue;
        std::string key(trim_value(line.substr(begin, sep - begin)));
        if (key.empty()) continue;
        if (!all) {
            auto it = wanted.find(key);
            if (it == wanted.end()) continue;
            wanted.erase(it);  // only the first occurrence of a listed key
        }
        std::string value(trim_value(line.substr(sep + 1)));
        if (VLIBCSzHashSetValue(ppHash, key.c_str(), value.c_str()) < 0) {
            VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
            return -1;
        }
    }
    if (reader.failed()) {
        VLIBC_ERR_SET(VELMERR_READ);
        return -1;
    }
    return VLIBCSzHashCount(*ppHash);
}
