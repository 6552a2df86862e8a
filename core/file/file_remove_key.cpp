/*
 * Copies the file without the lines of one key, however many there are.
 */
#include "common/diag.h"
#include "core/internal.h"

VELM_SOURCE_NAME("file_remove_key");

using namespace velm::core;

// An empty key would name every blank line.
extern "C" int VLIBCFileRemoveKey(const char *szFile, const char *szKey) {
    if (!szFile || !szKey || !*szKey) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    Rewrite rw(szFile);
    if (!rw.open()) return -1;
    const std::string_view key = szKey;
    int removed = rw.each_line(
        [&](std::string_view line) {
            // 1 counts the line as removed and, as nothing is written, drops it; 0 goes with a
            // line that was kept.
            if (is_key_line(line, key)) return 1;
            write_text(rw.out(), line);
            return 0;
        },
        VELMERR_WRITE);
    return removed < 0 ? -1 : rw.finish(removed);
}
