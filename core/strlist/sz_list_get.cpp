/*
 * Returns an item's string inside the list's own block, or null for an index out of range.
 */
#include "core/internal_strings.h"

VELM_SOURCE_NAME("sz_list_get");

using namespace velm::strings;

const char *VLIBCSzListGet(const VLIBCSzList *pList, int idx) {
    VLIBC_REQUIRE(pList && idx >= 0 && idx < pList->nItem, nullptr);
    return list_str(pList, static_cast<size_t>(idx));
}
