/*
 * Sets the line that a pattern selects, using two passes over one stream: the first finds the
 * line's number, the second copies the file and swaps that line. A null szLine drops the line
 * instead. The result is 1 when the file was written, 0 when no line matched and -1 on failure.
 */
#include "diag.h"
#include "core/internal.h"

VELM_SOURCE_NAME("file_set_line");

using namespace velm::core;

extern "C" int VLIBCFileSetLine(const char *szFile, const char *szMatch, const char *szLine, int flags) {
    if (!szFile || !szMatch || flags < 0 || has_line_break(szLine)) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return -1;
    }
    Rewrite rw(szFile);
    if (!rw.open(Rewrite::Missing::DefaultOwner)) return -1;
    // There is nothing to search in a missing file, so it is created with the new line, or empty
    // when there is none.
    if (!rw.existed()) {
        if (szLine) std::fprintf(rw.out(), "%s\n", szLine);
        return rw.commit() ? 1 : -1;
    }
    long target = find_matching_line(rw.in(), szMatch, flags);
    if (target < 0) {
        VLIBC_ERR_SET(VELMERR_READ);
        return -1;
    }
    if (target == 0) {
        VLIBC_ERR_SET(VELMERR_NOT_FOUND);
        return 0;
    }
    // Counting must start again at the first line, or the numbers would not agree with target.
    std::rewind(rw.in());
    LineReader reader(rw.in());
    std::string_view line;
    for (long number = 1; reader.next(line); ++number) {
        if (number != target)
            write_text(rw.out(), line);
        else if (szLine)
            std::fprintf(rw.out(), "%s\n", szLine);
    }
    if (reader.failed()) {
        VLIBC_ERR_SET(VELMERR_READ);
        return -1;
    }
    return rw.commit() ? 1 : -1;
}
