/*
 * Walks the file line by line and pushes the name inside each section header onto the caller's
 * list.
 */
#include <string>

#include "common/diag.h"
#include "core/internal.h"

VELM_SOURCE_NAME("file_enum_section");

using namespace velm::core;

extern "C" int VLIBCFileEnumSection(const char *szFile, VLIBCSzList **ppList) {
    if (!szFile || !ppList || !*ppList) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    std::string text;
    int read = for_each_line(szFile, [&](std::string_view line) {
        text.assign(line);
        if (VLIBCFileLineIsSection(text.c_str(), static_cast<int>(text.size())) != 1) return 1;
        if (line.size() >= 1024) return VLIBC_FAIL(VELMERR_BUFFER_SMALL);
        std::string_view header = trim_blanks(line);
        // The name runs to the last ']': in "[a]b]" it is at 4, so the 3 characters "a]b" are
        // taken.
        text.assign(header.substr(1, header.rfind(']') - 1));
        return VLIBCSzListPush(ppList, text.c_str()) < 0 ? -1 : 1;
    });
    return read < 0 ? -1 : (*ppList)->nItem;
}
