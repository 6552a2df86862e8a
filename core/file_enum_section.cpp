#include <string>

#include "diag.h"
#include "core/internal.h"

VELM_SOURCE_NAME("file_enum_section");

using namespace velm::core;

extern "C" int VLIBCFileEnumSection(const char *szFile, VLIBCSzList **ppList) {
    if (!szFile || !ppList || !*ppList) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return -1;
    }
    File in(std::fopen(szFile, "re"));
    if (!in) {
        VLIBC_ERR_SET(VELMERR_OPEN);
        return -1;
    }
    LineReader reader(in.get());
    std::string_view line;
    std::string text;
    while (reader.next(line)) {
        text.assign(line);
        if (VLIBCFileLineIsSection(text.c_str(), static_cast<int>(text.size())) != 1) continue;
        if (line.size() >= 1024) {
            VLIBC_ERR_SET(VELMERR_BUFFER_SMALL);
            return -1;
        }
        std::string_view header = trim_blanks(line);
        text.assign(header.substr(1, header.rfind(']') - 1));
        if (VLIBCSzListPush(ppList, text.c_str()) < 0) return -1;
    }
    if (reader.failed()) {
        VLIBC_ERR_SET(VELMERR_READ);
        return -1;
    }
    return (*ppList)->nItem;
}
