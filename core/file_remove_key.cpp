/*
 * Removes all lines of a key by copying the others into a rewrite, and returns how many were left
 * out.
 */
#include "diag.h"
#include "core/internal.h"

VELM_SOURCE_NAME("file_remove_key");

using namespace velm::core;

extern "C" int VLIBCFileRemoveKey(const char *szFile, const char *szKey) {
    if (!szFile || !szKey) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return -1;
    }
    Rewrite rw(szFile);
    if (!rw.open()) return -1;
    LineReader reader(rw.in());
    std::string_view line;
    int removed = 0;
    while (reader.next(line)) {
        if (is_key_line(line, szKey))
            ++removed;
        else
            write_text(rw.out(), line);
    }
    if (reader.failed()) {
        VLIBC_ERR_SET(VELMERR_WRITE);
        return -1;
    }
    // With nothing removed the copy is not committed, so the target is not replaced by an
    // identical file.
    if (removed == 0) {
        VLIBC_ERR_SET(VELMERR_NOT_FOUND);
        return 0;
    }
    return rw.commit() ? removed : -1;
}
