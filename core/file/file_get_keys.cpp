/*
 * Splits lines into key and value at a separator and stores the pairs in the caller's hash: all of
 * them or, given a key list, the listed keys only. The callback steers the walk: 1 goes on, 0
 * stops it and a negative value fails the call.
 */
#include <set>
#include <string>

#include "common/diag.h"
#include "core/internal.h"

VELM_SOURCE_NAME("file_get_keys");

using namespace velm::core;

extern "C" int VLIBCFileGetKeys(const char *szFile, const VLIBCSzList *pKeyList, VLIBCSzHash **ppHash,
                                const char *szSep) {
    if (!szFile || !ppHash || !*ppHash || !szSep || !*szSep) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    std::set<std::string, std::less<>> wanted;
    if (pKeyList) {
        for (int i = 0; i < pKeyList->nItem; ++i) wanted.emplace(VLIBCSzListGet(pKeyList, i));
    }
    // An empty list works like a null one: every key is wanted.
    const bool all = wanted.empty();

    std::string key, value;
    int read = for_each_line(szFile, [&](std::string_view line) {
        if (is_comment_line(line)) return 1;
        line = without_newline(line);
        // szSep is a set of characters, and leading ones are skipped: with "=", the line "=a=b"
        // gives begin 1 and sep 2, so key "a" and value "b".
        size_t begin = line.find_first_not_of(szSep);
        if (begin == std::string_view::npos) return 1;
        size_t sep = line.find_first_of(szSep, begin);
        if (sep == std::string_view::npos || sep + 1 == line.size()) return 1;
        key.assign(trim_value(line.substr(begin, sep - begin)));
        if (key.empty()) return 1;
        if (!all) {
            auto it = wanted.find(key);
            if (it == wanted.end()) return 1;
            wanted.erase(it);  // only the first occurrence of a listed key
        }
        value.assign(trim_value(line.substr(sep + 1)));
        if (VLIBCSzHashSetValue(ppHash, key.c_str(), value.c_str()) < 0) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
        return all || !wanted.empty() ? 1 : 0;  // stop once every listed key was found
    });
    return read < 0 ? -1 : VLIBCSzHashCount(*ppHash);
}
