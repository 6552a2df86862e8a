/*
 * Adds the section names of a file to the caller's list in file order. The result is the length of
 * the whole list, items from before the call included.
 */
#include <string>

#include "common/diag.h"
#include "core/internal.h"

VELM_SOURCE_NAME("file_enum_section");

using namespace velm::core;

extern "C" int VLIBCFileEnumSection(const char *szFile, VLIBCSzList **ppList) {
    if (!szFile || !ppList || !*ppList) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return -1;
    }
    std::string text;
    int read = for_each_line(szFile, [&](std::string_view line) {
        text.assign(line);
        if (VLIBCFileLineIsSection(text.c_str(), static_cast<int>(text.size())) != 1) return 1;
        if (line.size() >= 1024) {
            VLIBC_ERR_SET(VELMERR_BUFFER_SMALL);
            return -1;
        }
        std::string_view header = trim_blanks(line);
        // `[net]` has its ']' at position 4, so 3 characters from position 1 are taken: `net`.
        text.assign(header.substr(1, header.rfind(']') - 1));
        return VLIBCSzListPush(ppList, text.c_str()) < 0 ? -1 : 1;
    });
    return read < 0 ? -1 : (*ppList)->nItem;
}
