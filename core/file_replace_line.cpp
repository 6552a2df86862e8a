/*
 * Replaces lines that equal a given text, or removes them when there is no new text. Blanks count
 * in the comparison, and only the newline is left aside. A positive nMax limits the replacements,
 * and a negative one sets no limit.
 */
#include "diag.h"
#include "core/internal.h"

VELM_SOURCE_NAME("file_replace_line");

using namespace velm::core;

extern "C" int VLIBCFileReplaceLine(const char *szFile, const char *szOld, const char *szNew, int nMax) {
    if (!szFile || !szOld || has_line_break(szNew)) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return -1;
    }
    Rewrite rw(szFile);
    if (!rw.open()) return -1;
    LineReader reader(rw.in());
    std::string_view line;
    int replaced = 0;
    while (reader.next(line)) {
        const bool limit_reached = nMax > 0 && replaced >= nMax;
        if (limit_reached || without_newline(line) != szOld) {
            write_text(rw.out(), line);
            continue;
        }
        ++replaced;
        if (szNew) std::fprintf(rw.out(), "%s\n", szNew);
    }
    if (reader.failed()) {
        VLIBC_ERR_SET(VELMERR_READ);
        return -1;
    }
    if (replaced == 0) {
        VLIBC_ERR_SET(VELMERR_NOT_FOUND);
        return 0;
    }
    // The edited copy exists by now, but without a commit it is thrown away.
    if (nMax == 0) return replaced;  // count only
    return rw.commit() ? replaced : -1;
}
