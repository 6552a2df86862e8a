#include "core/internal_strings.h"

VELM_SOURCE_NAME("str_sep_pair");

int VLIBCStrSepPair(const char *szLine, VLIBCSzList **ppList) {
    VLIBC_REQUIRE(szLine && ppList && *ppList, -1);
    std::string line(szLine);
    size_t eq = line.find('=');
    VLIBC_REQUIRE(eq != std::string::npos, -1);
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    VLIBCStrTrimSpace(key.data(), nullptr);
    VLIBCStrTrimSpace(value.data(), nullptr);
    VLIBC_REQUIRE(key.c_str()[0] != '\0', -1);
    int at = VLIBCSzListPush(ppList, key.c_str());
    if (at < 0) return -1;
    if (VLIBCSzListPush(ppList, value.c_str()) < 0) {
        // All or nothing; in a sorted list the key need not be the last item.
        VLIBCSzListRemove(*ppList, at);
        return -1;
    }
    return 0;
}
