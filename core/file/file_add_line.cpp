#include <cerrno>

#include "common/append.h"
#include "common/diag.h"
#include "core/internal.h"

VELM_SOURCE_NAME("file_add_line");

using namespace velm::core;

namespace {

// Appends the line in place; a last line without newline gets one first. A
// failure takes the line back, so no part of it stays. 1 done, 0 when
// the file does not exist, -1 on a failure.
int append_in_place(const char *file, const char *text) {
    velm::Append append(file);
    if (!append.open(false)) {
        if (errno == ENOENT) return 0;
        return VLIBC_FAIL(VELMERR_OPEN);
    }
    bool ok = true;
    if (append.length() > 0) {
        // off_t positions: a long is 32 bits on the appliance.
        ok = fseeko(append.in(), -1, SEEK_END) == 0;
        const int last = ok ? std::fgetc(append.in()) : EOF;
        ok = ok && (last == '\n' || write_text(append.out(), "\n"));
    }
    ok = ok && std::fprintf(append.out(), "%s\n", text) >= 0 && append.commit();
    if (!ok) return VLIBC_FAIL(VELMERR_WRITE);
    return 1;
}

}  // namespace

extern "C" int VLIBCFileAddLine(const char *szFile, const char *szMatch, const char *szLine, int flags) {
    if (!szFile || !szLine || flags < 0 || has_line_break(szLine)) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    const bool after = flags & VLIBC_LINE_AFTER;
    if (!szMatch && after) {
        int ret = append_in_place(szFile, szLine);
        if (ret != 0) return ret;
    }
    Rewrite rw(szFile);
    if (!rw.open(Rewrite::Missing::DefaultOwner)) return -1;
    long point = 1;
    if (rw.existed() && szMatch) {
        point = find_matching_line(rw.in(), szMatch, flags);
        if (point <= 0) return static_cast<int>(point);
        if (after) ++point;
    }
    long number = 0;
    bool ends_with_newline = true;
    int inserted = rw.each_line(
        [&](std::string_view line) {
            const bool here = ++number == point;
            if (here) std::fprintf(rw.out(), "%s\n", szLine);
            write_text(rw.out(), line);
            ends_with_newline = line.back() == '\n';
            return here ? 1 : 0;
        },
        VELMERR_READ);
    if (inserted < 0) return -1;
    if (inserted == 0) {
        if (!ends_with_newline) write_text(rw.out(), "\n");
        std::fprintf(rw.out(), "%s\n", szLine);
    }
    return rw.commit() ? 1 : -1;
}
