/*
 * Replaces the one line that a pattern selects, or removes it when no new line is given. One pass
 * finds the line's number and rewinds the stream, and a second copies the file around it. A
 * missing file is created with the new line alone.
 */
#include "common/diag.h"
#include "core/internal.h"

VELM_SOURCE_NAME("file_set_line");

using namespace velm::core;

extern "C" int VLIBCFileSetLine(const char *szFile, const char *szMatch, const char *szLine, int flags) {
    if (!szFile || !szMatch || flags < 0 || has_line_break(szLine)) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    Rewrite rw(szFile);
    if (!rw.open(Rewrite::Missing::DefaultOwner)) return -1;
    if (!rw.existed()) {
        if (szLine) std::fprintf(rw.out(), "%s\n", szLine);
        return rw.commit() ? 1 : -1;
    }
    long target = find_matching_line(rw.in(), szMatch, flags);
    // Both 0 and -1 pass straight on, as the search has already set the record.
    if (target <= 0) return static_cast<int>(target);
    long number = 0;
    int replaced = rw.each_line(
        [&](std::string_view line) {
            if (++number == target) {
                if (szLine) std::fprintf(rw.out(), "%s\n", szLine);
                return 1;
            }
            write_text(rw.out(), line);
            return 0;
        },
        VELMERR_READ);
    return replaced < 0 ? -1 : rw.finish(replaced);
}
