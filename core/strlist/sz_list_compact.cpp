/*
 * Drops a list's empty items by sliding the others down in order, and credits their item slots,
 * but no string bytes, to cbFree.
 */
#include "core/internal_strings.h"

VELM_SOURCE_NAME("sz_list_compact");

using namespace velm::strings;

int VLIBCSzListCompact(VLIBCSzList *pList) {
    VLIBC_REQUIRE(pList, -1);
    size_t n = static_cast<size_t>(pList->nItem), kept = 0;
    for (size_t i = 0; i < n; ++i)
        if (!list_is_empty_item(pList, i)) pList->item[kept++] = pList->item[i];
    pList->cbFree += static_cast<int32_t>((n - kept) * sizeof(pList->item[0]));
    pList->nItem = static_cast<int32_t>(kept);
    return 0;
}
