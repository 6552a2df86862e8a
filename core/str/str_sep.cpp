// Splitting a text into a string list: every token (VLIBCStrSep) or only the
// non-empty ones (VLIBCStrTok).
#include "core/internal_strings.h"

VELM_SOURCE_NAME("str_sep");

namespace {

int split(const char *szText, const char *szSep, VLIBCSzList **ppList, bool keep_empty) {
    VLIBC_REQUIRE(szText && szSep && ppList && *ppList, -1);
    // Tokens are copied first: the text may lie inside the list itself.
    std::string text(szText);
    int pushed = 0;
    size_t start = 0;
    for (;;) {
        size_t cut = text.find_first_of(szSep, start);
        size_t end = cut == std::string::npos ? text.size() : cut;
        if (keep_empty || end > start) {
            std::string token = text.substr(start, end - start);
            if (VLIBCSzListPush(ppList, token.c_str()) < 0) return -1;
            ++pushed;
        }
        if (cut == std::string::npos) return pushed;
        start = cut + 1;
    }
}

}  // namespace

int VLIBCStrSep(const char *szText, const char *szSep, VLIBCSzList **ppList) {
    return split(szText, szSep, ppList, true);
}

int VLIBCStrTok(const char *szText, const char *szSep, VLIBCSzList **ppList) {
    return split(szText, szSep, ppList, false);
}
