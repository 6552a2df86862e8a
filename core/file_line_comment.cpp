/*
 * Comments out the lines that contain a text, or takes the '#' off them again. The text is a plain
 * substring, not a pattern, and is looked for from the first character that is not a space or tab.
 */
#include "diag.h"
#include "core/internal.h"

VELM_SOURCE_NAME("file_line_comment");

using namespace velm::core;

extern "C" int VLIBCFileLineComment(const char *szFile, const char *szMatch, int bUncomment) {
    if (!szFile || !szMatch) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return -1;
    }
    Rewrite rw(szFile);
    if (!rw.open()) return -1;
    LineReader reader(rw.in());
    std::string_view line;
    bool changed = false;
    while (reader.next(line)) {
        size_t start = line.find_first_not_of(" \t");
        std::string_view body = start == std::string_view::npos ? std::string_view{} : line.substr(start);
        const bool commented = !body.empty() && body.front() == '#';
        // Only lines in the opposite state are changed, so a second run does not add another '#'.
        if (body.find(szMatch) != std::string_view::npos && commented == bool(bUncomment)) {
            if (bUncomment) {
                write_text(rw.out(), body.substr(1));  // the blanks before '#' go too
            } else {
                // `  a=1` becomes `#  a=1`: the mark goes into the first column, where
                // is_comment_line() looks for it.
                write_text(rw.out(), "#");
                write_text(rw.out(), line);
            }
            changed = true;
            continue;
        }
        write_text(rw.out(), line);
    }
    if (reader.failed()) {
        VLIBC_ERR_SET(VELMERR_READ);
        return -1;
    }
    if (!changed) {
        VLIBC_ERR_SET(VELMERR_NOT_FOUND);
        return 0;
    }
    return rw.commit() ? 1 : -1;
}
