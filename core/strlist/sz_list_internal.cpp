// Layout, growth, search and sort helpers shared by the string list operations.
#include <cstdlib>

#include "core/internal_strings.h"

VELM_SOURCE_NAME("sz_list_internal");

namespace velm::strings {

// strcmp may return any magnitude, so it is reduced to -1, 0 or 1; a raw -2 would be taken for the
// failure code of the caseless comparison.
int compare(Order order, const char *a, const char *b) {
    if (order == Order::caseless) return VLIBCUnicodeUTF8StrCaseCmp(a, b);
    int c = std::strcmp(a, b);
    return (c > 0) - (c < 0);
}

// Items grow up from the header, strings grow down from the end. The last byte is the shared empty
// string, yet counts as free because the first string's terminator may fall on it: in a 256-byte
// block "ab" takes bytes 253 to 255, and szEmpty stays 255.
void list_init(VLIBCSzList *list, size_t cbSize, int32_t sort_mode) {
    list->cbSize = static_cast<int32_t>(cbSize);
    list->nItem = 0;
    list->cbFree = static_cast<int32_t>(cbSize - kListHeader);
    list->sortMode = sort_mode;
    list->pStrTop = static_cast<uint32_t>(cbSize);
    list->szEmpty = static_cast<uint32_t>(cbSize - 1);
    list_base(list)[cbSize - 1] = '\0';
}

// An empty string stored first would get the same offset as szEmpty, so it takes two bytes and
// starts one lower, at 254 in a 256-byte block.
size_t list_string_need(const VLIBCSzList *list, std::string_view s) {
    bool lands_on_marker = s.empty() && list->pStrTop == static_cast<uint32_t>(list->cbSize);
    return s.size() + 1 + (lands_on_marker ? 1 : 0);
}

// Does not check for room, so the space must be ensured beforehand. It charges cbFree for the
// string only; the item slot is left to the caller.
uint32_t list_store_string(VLIBCSzList *list, std::string_view s) {
    size_t need = list_string_need(list, s);
    uint32_t top = list->pStrTop - static_cast<uint32_t>(need);
    char *dst = list_base(list) + top;
    std::memcpy(dst, s.data(), s.size());
    dst[s.size()] = '\0';
    list->pStrTop = top;
    list->cbFree -= static_cast<int32_t>(need);
    return top;
}

// Doubles the list until both parts fit. Each round frees the previous block, so callers must
// reload their list pointer from *ppList, which stays valid on failure too.
bool list_reserve(VLIBCSzList **ppList, size_t item_bytes, std::string_view s) {
    for (;;) {
        VLIBCSzList *list = *ppList;
        if (static_cast<size_t>(list->cbFree) >= item_bytes + list_string_need(list, s)) return true;
        VLIBCSzList *bigger = VLIBCSzListExpand(list);
        if (!bigger) return false;
        *ppList = bigger;
    }
}

// Gives the position of an equal item or else of the first greater one: "d" in {a, c, e} goes
// right of c, left of e, and lands at 2. A failed comparison ends the search at the position
// reached so far.
size_t list_sorted_position(const VLIBCSzList *list, Order order, const char *s) {
    size_t lo = 0, hi = static_cast<size_t>(list->nItem);
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        int c = compare(order, s, list_str(list, mid));
        if (c == -2) break;
        if (c == 0) return mid;
        if (c < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// Returns the index, -1 if absent or -2 if a comparison failed. Binary search is used only when
// the list is sorted in the order asked for, and among duplicates it may return any one of them.
int list_find(const VLIBCSzList *list, Order order, const char *s) {
    size_t n = static_cast<size_t>(list->nItem);
    if (order != Order::none && list_order(list->sortMode) == order) {
        size_t lo = 0, hi = n;
        while (lo < hi) {
            size_t mid = lo + (hi - lo) / 2;
            int c = compare(order, s, list_str(list, mid));
            if (c == -2) return -2;
            if (c == 0) return static_cast<int>(mid);
            if (c < 0)
                hi = mid;
            else
                lo = mid + 1;
        }
        return -1;
    }
    for (size_t i = 0; i < n; ++i) {
        if (list_is_empty_item(list, i)) continue;
        int c = compare(order, s, list_str(list, i));
        if (c == -2) return -2;
        if (c == 0) return static_cast<int>(i);
    }
    return -1;
}

// Closes the gap in the item array only; the string's bytes stay in the block and are not credited
// to cbFree.
void list_remove_at(VLIBCSzList *list, size_t i) {
    size_t n = static_cast<size_t>(list->nItem);
    std::memmove(&list->item[i], &list->item[i + 1], (n - i - 1) * sizeof(list->item[0]));
    list->nItem -= 1;
    list->cbFree += static_cast<int32_t>(sizeof(list->item[0]));
}

bool list_push(VLIBCSzList **ppList, const char *s) { return VLIBCSzListInsert(ppList, (*ppList)->nItem, s) >= 0; }

namespace {

// Items are offsets, so the comparator needs the block's base. It cannot stop qsort_r, so a
// failure is noted here and reported afterwards.
struct SortContext {
    const char *base;
    Order order;
    bool failed;
};

int compare_offsets(const void *pa, const void *pb, void *arg) {
    auto *ctx = static_cast<SortContext *>(arg);
    uint32_t a, b;
    std::memcpy(&a, pa, sizeof a);
    std::memcpy(&b, pb, sizeof b);
    int c = compare(ctx->order, ctx->base + a, ctx->base + b);
    if (c == -2) {
        ctx->failed = true;
        return 0;
    }
    return c;
}

}  // namespace

bool list_sort_items(VLIBCSzList *list, Order order) {
    SortContext ctx{list_base(list), order, false};
    qsort_r(list->item, static_cast<size_t>(list->nItem), sizeof(list->item[0]), compare_offsets, &ctx);
    return !ctx.failed;
}

}  // namespace velm::strings
