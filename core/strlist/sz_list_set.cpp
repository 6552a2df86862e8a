/*
 * Replaces the string of an existing item, over the old bytes when it fits, otherwise in newly
 * reserved space. A sorted list is then sorted again, so the item may move and the returned index
 * may differ from idx.
 */
#include "core/internal_strings.h"

VELM_SOURCE_NAME("sz_list_set");

using namespace velm::strings;

int VLIBCSzListSet(VLIBCSzList **ppList, int idx, const char *sz) {
    VLIBC_REQUIRE(ppList && *ppList && sz && idx >= 0 && idx < (*ppList)->nItem, -1);
    VLIBCSzList *list = *ppList;
    size_t i = static_cast<size_t>(idx);
    std::string copy;
    std::string_view s = stable_view(list, static_cast<size_t>(list->cbSize), sz, copy);
    VLIBC_REQUIRE(s.size() < kMaxBlock / 2, -1);

    char *old = list_base(list) + list->item[i];
    // An empty item has length 0, so text always goes to new storage and never over the shared
    // szEmpty byte.
    if (s.size() <= std::strlen(old)) {
        std::memmove(old, s.data(), s.size());
        old[s.size()] = '\0';
    } else {
        if (!list_reserve(ppList, 0, s)) return -1;
        list = *ppList;
        list->item[i] = list_store_string(list, s);
    }

    Order order = list_order(list->sortMode);
    if (order == Order::none) return idx;
    (void)list_sort_items(list, order);  // a failed comparison is in the error record
    return order == Order::bytes ? VLIBCSzListFind(list, s.data()) : VLIBCSzListCaseFind(list, s.data());
}
