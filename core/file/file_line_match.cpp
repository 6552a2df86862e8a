/*
 * Decides whether a line fits a pattern: anywhere in the line by default, or at its start, its end
 * or both, as the flags say. Comment lines never match. For a caseless match both texts are first
 * turned to upper case, and the same comparison follows.
 */
#include <string>
#include <string_view>

#include "common/diag.h"
#include "core/internal.h"
#include "velm/core/unicode.h"

VELM_SOURCE_NAME("file_line_match");

using namespace velm::core;

namespace {

// UTF-8 upper case of a text; false with the record set when it fails.
bool upper(const char *text, std::string &out) {
    // The first call, without a buffer, only asks for the length; the second converts and must
    // report the same one. The length leaves out the terminator, hence the extra byte, which is
    // cut off again at the end.
    int need = VLIBCUnicodeUTF8StrUpper(text, nullptr, 0);
    if (need < 0) return false;
    out.assign(static_cast<size_t>(need) + 1, '\0');
    if (VLIBCUnicodeUTF8StrUpper(text, out.data(), need + 1) != need) {
        VLIBC_ERR_SET(VELMERR_UNKNOWN);
        return false;
    }
    out.resize(static_cast<size_t>(need));
    return true;
}

}  // namespace

extern "C" int VLIBCFileLineMatch(const char *szLine, const char *szPattern, int flags) {
    if (!szLine || !szPattern || flags < 0) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }
    if (is_comment_line(szLine)) return 0;
    std::string upper_line, upper_pattern;
    std::string_view line = szLine, pattern = szPattern;
    if (flags & VLIBC_LINE_CASELESS) {
        if (!upper(szLine, upper_line) || !upper(szPattern, upper_pattern)) return 0;
        line = upper_line;
        pattern = upper_pattern;
    }
    const bool prefix = flags & VLIBC_LINE_PREFIX, suffix = flags & VLIBC_LINE_SUFFIX;
    if (!prefix && !suffix) return line.find(pattern) != std::string_view::npos;
    // With both flags each end is tested by itself, so the two may overlap: "aba" fits "ababa".
    if (prefix && !line.starts_with(pattern)) return 0;
    if (suffix) {
        // The newline is no part of the end: "key=1\n" ends with "=1".
        size_t newline = line.find('\n');
        if (newline != std::string_view::npos) line = line.substr(0, newline);
        if (!line.ends_with(pattern)) return 0;
    }
    return 1;
}

extern "C" int VLIBCFileLineKeyMatch(const char *szLine, const char *szKey) {
    if (!szLine || !szKey) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }
    return is_key_line(szLine, szKey);
}
