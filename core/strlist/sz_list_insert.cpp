// Insert, and its two fixed-position forms push and unshift.
#include "core/internal_strings.h"

VELM_SOURCE_NAME("sz_list_insert");

using namespace velm::strings;

// On a sorted list idx is only checked for its sign and the position comes from the sort order.
// The return value is the position actually used.
int VLIBCSzListInsert(VLIBCSzList **ppList, int idx, const char *sz) {
    VLIBC_REQUIRE(ppList && *ppList && sz && idx >= 0, -1);
    VLIBCSzList *list = *ppList;
    std::string copy;
    // sz may point into this very list, whose block list_reserve can free while growing.
    std::string_view s = stable_view(list, static_cast<size_t>(list->cbSize), sz, copy);

    Order order = list_order(list->sortMode);
    size_t n = static_cast<size_t>(list->nItem);
    size_t at = order == Order::none ? static_cast<size_t>(idx) : list_sorted_position(list, order, sz);
    // Inserting at 5 into a list of 3 takes 5 - 3 + 1 = 3 item slots: two empty fillers and the
    // new string.
    size_t new_items = at < n ? 1 : at - n + 1;
    // Anything that could not live in a 32-bit block is a bad request.
    VLIBC_REQUIRE(s.size() < kMaxBlock / 2 && new_items < kMaxBlock / 8, -1);

    // Reserves item slots and string together, so the writes below cannot run into each other.
    if (!list_reserve(ppList, new_items * sizeof(list->item[0]), s)) return -1;
    list = *ppList;
    uint32_t off = list_store_string(list, s);
    if (at < n) {
        std::memmove(&list->item[at + 1], &list->item[at], (n - at) * sizeof(list->item[0]));
        list->nItem += 1;
    } else {
        for (size_t i = n; i < at; ++i) list->item[i] = list->szEmpty;
        list->nItem = static_cast<int32_t>(at + 1);
    }
    list->item[at] = off;
    list->cbFree -= static_cast<int32_t>(new_items * sizeof(list->item[0]));
    return static_cast<int>(at);
}

// A sorted list places the string by its order, not necessarily last.
int VLIBCSzListPush(VLIBCSzList **ppList, const char *sz) {
    VLIBC_REQUIRE(ppList && *ppList, -1);
    return VLIBCSzListInsert(ppList, (*ppList)->nItem, sz);
}

int VLIBCSzListUnshift(VLIBCSzList **ppList, const char *sz) { return VLIBCSzListInsert(ppList, 0, sz); }
