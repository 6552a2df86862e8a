/*
 * Finds the first matching line, or the last one if the flags ask for it, and copies it without
 * its newline. The result is the length plus one, or 0 when no line matches.
 */
#include <cstring>
#include <string>

#include "common/diag.h"
#include "core/internal.h"

VELM_SOURCE_NAME("file_get_line");

using namespace velm::core;

extern "C" int VLIBCFileGetLine(const char *szFile, const char *szMatch, char *szBuf, int cbBuf,
                                int flags) {
    if (!szFile || !szMatch || !szBuf || cbBuf <= 0 || flags < 0) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    // Cleared before the search, so that from here on a failure or a miss leaves an empty string.
    std::memset(szBuf, 0, static_cast<size_t>(cbBuf));
    std::string copy, found;
    bool any = false;
    const bool last = flags & VLIBC_LINE_LAST;
    int read = for_each_line(szFile, [&](std::string_view line) {
        copy.assign(line);
        if (VLIBCFileLineMatch(copy.c_str(), szMatch, flags) != 1) return 1;
        found.assign(without_newline(line));
        any = true;
        return last ? 1 : 0;
    });
    if (read < 0) return -1;
    if (!any) {
        VLIBC_ERR_SET(VELMERR_NOT_FOUND);
        return 0;
    }
    // Copied whole or not at all: a line of 9 characters needs a cbBuf of 10.
    if (found.size() + 1 > static_cast<size_t>(cbBuf)) return VLIBC_FAIL(VELMERR_BUFFER_SMALL);
    std::memcpy(szBuf, found.c_str(), found.size() + 1);
    return static_cast<int>(found.size()) + 1;
}
