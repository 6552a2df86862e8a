/*
 * Empties a list by laying out its block afresh, keeping size and sort mode.
 */
#include "core/internal_strings.h"

VELM_SOURCE_NAME("sz_list_clear");

using namespace velm::strings;

VLIBCSzList *VLIBCSzListClear(VLIBCSzList *pList) {
    VLIBC_REQUIRE(pList, nullptr);
    list_init(pList, static_cast<size_t>(pList->cbSize), pList->sortMode);
    return pList;
}
