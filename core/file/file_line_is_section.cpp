/*
 * Two tests of a line: one accepts any section header, the other only the header of a given name.
 * Both look at no more than cbLine characters, stop at a null byte, and allow white space after
 * the ']' but none before the '['.
 */
#include <cstring>
#include <string_view>

#include "common/diag.h"
#include "velm/core/file.h"

VELM_SOURCE_NAME("file_line_is_section");

namespace {
constexpr std::string_view kWhite = " \t\n\r\v\f";
}

// '[' first and ']' as the last character other than white space.
extern "C" int VLIBCFileLineIsSection(const char *szLine, int cbLine) {
    if (!szLine || cbLine <= 0) return 0;
    std::string_view line(szLine, strnlen(szLine, static_cast<size_t>(cbLine)));
    size_t last = line.find_last_not_of(kWhite);
    return line.size() >= 2 && line.front() == '[' && last != std::string_view::npos && last > 0 &&
           line[last] == ']';
}

// '[', the name whole and case-sensitive, ']', then only white space.
extern "C" int VLIBCFileMatchSection(const char *szLine, int cbLine, const char *szSection) {
    if (!szLine || !szSection) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }
    if (cbLine <= 0) return 0;
    std::string_view line(szLine, strnlen(szLine, static_cast<size_t>(cbLine)));
    std::string_view name(szSection);
    // The size test must come first, as it keeps the index of the ']' in range: for the name "ab",
    // a line needs 4 characters and the ']' is at 3.
    if (line.size() < name.size() + 2 || line.front() != '[' || line.substr(1, name.size()) != name ||
        line[name.size() + 1] != ']')
        return 0;
    return line.find_first_not_of(kWhite, name.size() + 2) == std::string_view::npos;
}
