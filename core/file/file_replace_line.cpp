/*
 * Replaces, deletes or only counts the lines equal to a given text, newline aside.
 */
#include "common/diag.h"
#include "core/internal.h"

VELM_SOURCE_NAME("file_replace_line");

using namespace velm::core;

extern "C" int VLIBCFileReplaceLine(const char *szFile, const char *szOld, const char *szNew, int nMax) {
    if (!szFile || !szOld || has_line_break(szNew)) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    Rewrite rw(szFile);
    if (!rw.open()) return -1;
    int replaced = 0;
    int matched = rw.each_line(
        [&](std::string_view line) {
            // Only a positive nMax limits: with 2, a third equal line is copied as it is. A
            // negative one replaces them all.
            const bool limit_reached = nMax > 0 && replaced >= nMax;
            if (limit_reached || without_newline(line) != szOld) {
                write_text(rw.out(), line);
                return 0;
            }
            ++replaced;
            // A null szNew writes nothing, which deletes the line.
            if (szNew) std::fprintf(rw.out(), "%s\n", szNew);
            return 1;
        },
        VELMERR_READ);
    if (matched < 0) return -1;
    if (nMax == 0 && matched > 0) return matched;  // count only
    return rw.finish(matched);
}
