/*
 * Moves a list into a block of twice the size and frees the old one, which ends all pointers into
 * it. Item indexes stay valid, because empty items are carried over as references to the new
 * szEmpty. On failure the old list is left untouched.
 */
#include <cstdlib>

#include "core/internal_strings.h"

VELM_SOURCE_NAME("sz_list_expand");

using namespace velm::strings;

VLIBCSzList *VLIBCSzListExpand(VLIBCSzList *pList) {
    VLIBC_REQUIRE(pList, nullptr);
    size_t size = 2 * static_cast<size_t>(pList->cbSize);
    auto *bigger = size <= kMaxBlock ? static_cast<VLIBCSzList *>(std::calloc(1, size)) : nullptr;
    if (!bigger) {
        VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
        return nullptr;
    }
    list_init(bigger, size, pList->sortMode);
    // Re-pack: only live strings move over, top-down in item order.
    size_t n = static_cast<size_t>(pList->nItem);
    for (size_t i = 0; i < n; ++i)
        bigger->item[i] = list_is_empty_item(pList, i) ? bigger->szEmpty : list_store_string(bigger, list_str(pList, i));
    bigger->nItem = pList->nItem;
    // list_store_string has already charged the strings; the item slots are charged here.
    bigger->cbFree -= static_cast<int32_t>(n * sizeof(bigger->item[0]));
    std::free(pList);
    return bigger;
}
