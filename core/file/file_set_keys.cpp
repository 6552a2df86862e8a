/*
 * Applies deletions and assignments to a key/value file in one rewrite. A key is taken out of its
 * hash as soon as it is used, so after the walk the set hash holds just the keys that no line
 * took, and these are appended. The caller's hashes are therefore changed, even when a later step
 * fails and the file stays as it was. The result counts lines dropped, replaced and added.
 */
#include <cerrno>
#include <string>

#include "common/diag.h"
#include "core/internal.h"
#include "velm/core/strlist.h"

VELM_SOURCE_NAME("file_set_keys");

using namespace velm::core;

namespace {

// Removes a used key from its hash; false (logged) when that fails.
bool consume(VLIBCSzHash *hash, const char *key) {
    if (VLIBCSzHashRemoveKey(hash, key)) return true;
    VELM_LOG(LOG_ERR, "VLIBCSzHashRemoveKey() szKey=%s", key);
    return false;
}

// Writes one pair of the set hash and takes it out of the hash.
bool move_pair(FILE *out, VLIBCSzHash *hash, const char *key, const char *format) {
    const char *value = VLIBCSzHashGetValue(hash, key);
    // The pair is removed only after it was written, so a write that fails here leaves it in the
    // hash.
    if (!value || !write_formatted(out, format, key, value)) {
        VELM_LOG(LOG_ERR, "VLIBILineKeyMoveHash2File() failed! szBuf=%s, szFormat=%s", key, format);
        return false;
    }
    return consume(hash, key);
}

}  // namespace

extern "C" int VLIBCFileSetKeys(const char *szFile, VLIBCSzHash *pSetHash, VLIBCSzHash *pDelHash,
                                const char *szFormat) {
    if (!szFile || hash_has_bad_pair(pSetHash) || (szFormat && !is_line_format(szFormat))) {
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    const char *format = szFormat ? szFormat : VLIBC_KEYVALUE_FORMAT;

    Rewrite rw(szFile);
    if (!rw.open(Rewrite::Missing::RealOwner0644)) return -1;
    bool ends_with_newline = true;
    std::string key;
    int changed = rw.each_line(
        [&](std::string_view line) {
            ends_with_newline = line.back() == '\n';
            // The whole line is trimmed before the comment test, so an indented '#' or ';' marks a
            // comment here too.
            std::string_view trimmed = trim_value(line);
            if (!trimmed.empty() && trimmed.front() != '#' && trimmed.front() != ';') {
                key.assign(trim_value(trimmed.substr(0, trimmed.find('='))));
                // Deletion comes first. With `a` in both hashes and one line `a=1` in the file,
                // the line is dropped and the new pair is appended at the end, which counts as 2
                // changes. As each hash entry is used up by one line, a second line of a deleted
                // key stays unless the set hash holds the key.
                if (pDelHash && VLIBCSzHashGetValue(pDelHash, key.c_str()))
                    return consume(pDelHash, key.c_str()) ? 1 : -1;
                if (pSetHash && VLIBCSzHashGetValue(pSetHash, key.c_str()))
                    return move_pair(rw.out(), pSetHash, key.c_str(), format) ? 1 : -1;
            }
            write_text(rw.out(), line);
            return 0;
        },
        VELMERR_WRITE);
    if (changed < 0) return -1;

    if (pSetHash && VLIBCSzHashCount(pSetHash) > 0) {
        VLIBCSzList *keys = VLIBCSzListAlloc(1024);
        // The keys are listed up front because move_pair() removes entries from the hash during
        // the loop.
        int count = keys ? VLIBCSzHashEnumKey(pSetHash, &keys) : -1;
        if (count < 0) {
            VLIBCSzListFree(keys);
            return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
        }
        if (count > 0 && !ends_with_newline) write_text(rw.out(), "\n");
        for (int i = 0; i < count; ++i) {
            const char *k = VLIBCSzListGet(keys, i);
            // An empty key would give a line with nothing before its '='. It is passed over and
            // stays in the hash.
            if (!*k) continue;
            if (!move_pair(rw.out(), pSetHash, k, format)) {
                VLIBCSzListFree(keys);
                // Leaving without a commit drops the temporary file, and the target keeps its old
                // content.
                return -1;
            }
            ++changed;
        }
        VLIBCSzListFree(keys);
    }
    if (!rw.commit()) {
        if (VLIBCErrGet() == VELMERR_RENAME) VELM_LOG(LOG_ERR, "file set keys rename fail %d [%m]", errno);
        return -1;
    }
    return changed;
}
