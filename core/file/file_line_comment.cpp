/*
 * Comments or uncomments the lines that contain a given text, copying all others unchanged through
 * a rewrite of the file.
 */
#include "common/diag.h"
#include "core/internal.h"

VELM_SOURCE_NAME("file_line_comment");

using namespace velm::core;

extern "C" int VLIBCFileLineComment(const char *szFile, const char *szMatch, int bUncomment) {
    if (!szFile || !szMatch) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    Rewrite rw(szFile);
    if (!rw.open()) return -1;
    int changed = rw.each_line(
        [&](std::string_view line) {
            size_t start = line.find_first_not_of(" \t");
            std::string_view body = start == std::string_view::npos ? std::string_view{} : line.substr(start);
            const bool commented = !body.empty() && body.front() == '#';
            // When commenting, a line that already starts with '#' is left alone, so a repeated
            // call adds no second one.
            if (body.find(szMatch) == std::string_view::npos || commented != bool(bUncomment)) {
                write_text(rw.out(), line);
                return 0;
            }
            if (bUncomment) {
                // Only one '#' is taken off: "  ##a" becomes "#a".
                write_text(rw.out(), body.substr(1));  // the blanks before '#' go too
            } else {
                // The '#' goes before the indentation, which stays: "  a" becomes "#  a".
                write_text(rw.out(), "#");
                write_text(rw.out(), line);
            }
            return 1;
        },
        VELMERR_READ);
    return changed < 0 ? -1 : rw.finish(changed > 0 ? 1 : 0);
}
