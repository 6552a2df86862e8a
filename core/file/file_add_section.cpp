#include <string>

#include "common/append.h"
#include "common/diag.h"
#include "core/internal.h"

VELM_SOURCE_NAME("file_add_section");

using namespace velm::core;

extern "C" int VLIBCFileAddSection(const char *szFile, const char *szSection, VLIBCSzHash *pHash,
                                   const char *szFormat) {
    if (!szFile || !szSection || is_bad_section_name(szSection) || hash_breaks_section(pHash) ||
        (szFormat && !is_line_format(szFormat))) {
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    // In place, at the end; a failure takes the section back, so a retry
    // never finds a section that is there only in part.
    velm::Append append(szFile);
    if (!append.open(true)) return VLIBC_FAIL(VELMERR_OPEN);
    LineReader reader(append.in());
    std::string_view line;
    std::string text;
    bool ends_with_newline = false;  // an empty file gets a newline first too
    while (reader.next(line)) {
        text.assign(line);
        if (VLIBCFileMatchSection(text.c_str(), static_cast<int>(text.size()), szSection) == 1) return 0;
        ends_with_newline = line.back() == '\n';
    }
    if (reader.failed()) return VLIBC_FAIL(VELMERR_READ);
    if (!ends_with_newline && !write_text(append.out(), "\n")) return VLIBC_FAIL(VELMERR_WRITE);
    if (VLIBCSzHash2File(append.out(), szSection, pHash, szFormat) < 0) return -1;
    if (!append.commit()) return VLIBC_FAIL(VELMERR_WRITE);
    return 1;
}
