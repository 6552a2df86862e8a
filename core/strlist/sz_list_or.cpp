#include "core/internal_strings.h"

VELM_SOURCE_NAME("sz_list_or");

using namespace velm::strings;

namespace {

// Builds the union into *ppResult: list A itself (in place, growing through
// the caller's pointer) or a new list. `a` is A for a new list; in place it
// is re-read through *ppResult after every push.
class Union {
public:
    Union(VLIBCSzList **ppA, const VLIBCSzList *b, VLIBCSzList **ppResult)
        : pp_a_(ppA), b_(b), pp_result_(ppResult), mode_a_((*ppA)->sortMode) {}

    bool run() {
        Order order_a = list_order(mode_a_), order_b = list_order(b_->sortMode);
        if (order_a == Order::none) return order_b == Order::none ? both_unsorted() : into_sorted_b(order_b);
        return order_b == Order::none ? sorted_a(order_a) : merge(order_a);
    }

private:
    bool in_place() const { return pp_result_ == pp_a_; }
    VLIBCSzList *a() const { return *pp_a_; }
    bool push(const char *s) { return list_push(pp_result_, s); }

    bool push_all(const VLIBCSzList *list) {
        for (size_t i = 0; i < static_cast<size_t>(list->nItem); ++i)
            if (!list_is_empty_item(list, i) && !push(list_str(list, i))) return false;
        return true;
    }

    // A's items, then B's items that A lacks.
    bool both_unsorted() {
        if (!in_place() && !push_all(a())) return false;
        for (size_t j = 0; j < static_cast<size_t>(b_->nItem); ++j) {
            if (list_is_empty_item(b_, j)) continue;
            const char *s = list_str(b_, j);
            int found = list_find(a(), Order::bytes, s);
            if (found < 0 && !push(s)) return false;
        }
        return true;
    }

    // In place: A's items not in B, then B's items; new: B's items, then A's
    // items not in B. Only A's own items are looked up in B.
    bool into_sorted_b(Order order_b) {
        size_t n_a = static_cast<size_t>(a()->nItem);
        if (!push_all(b_)) return false;
        size_t i = 0;
        while (i < n_a) {
            if (list_is_empty_item(a(), i)) {
                ++i;
                continue;
            }
            const char *s = list_str(a(), i);
            int found = list_find(b_, order_b, s);
            if (found == -2) return false;
            if (in_place() && found >= 0) {
                list_remove_at(a(), i);
                --n_a;
                continue;
            }
            if (!in_place() && found < 0 && !push(s)) return false;
            ++i;
        }
        return true;
    }

    // Both kept in the same order: one merge walk, then sorted again.
    bool merge(Order order) {
        if (in_place()) a()->sortMode = VLIBC_SZLIST_UNSORTED;
        size_t n_a = static_cast<size_t>(a()->nItem), n_b = static_cast<size_t>(b_->nItem), i = 0, j = 0;
        while (i < n_a && j < n_b) {
            const char *sa = list_str(a(), i), *sb = list_str(b_, j);
            int c = compare(order, sb, sa);
            if (c == -2) return false;
            if (c < 0) {
                if (!push(sb)) return false;
                ++j;
                continue;
            }
            if (!in_place() && !push(sa)) return false;
            ++i;
            if (c == 0) ++j;
        }
        for (; j < n_b; ++j)
            if (!push(list_str(b_, j))) return false;
        // What is left of A belongs to the union too.
        for (; !in_place() && i < n_a; ++i)
            if (!push(list_str(a(), i))) return false;
        return VLIBCSzListSort(*pp_result_, mode_a_) == 0;
    }

    // A's items, then B's items not found with A's comparison; in place A is
    // sorted again at the end, a new list stays unsorted.
    bool sorted_a(Order order_a) {
        if (in_place())
            a()->sortMode = VLIBC_SZLIST_UNSORTED;
        else if (!push_all(a()))
            return false;
        for (size_t j = 0; j < static_cast<size_t>(b_->nItem); ++j) {
            if (list_is_empty_item(b_, j)) continue;
            const char *s = list_str(b_, j);
            int found = list_find(*pp_result_, order_a, s);
            if (found == -2) return false;
            if (found < 0 && !push(s)) return false;
        }
        return !in_place() || VLIBCSzListSort(a(), mode_a_) == 0;
    }

    VLIBCSzList **pp_a_;
    const VLIBCSzList *b_;
    VLIBCSzList **pp_result_;
    int32_t mode_a_;
};

}  // namespace

VLIBCSzList *VLIBCSzListOr(VLIBCSzList **ppList, const VLIBCSzList *pOther, int flags) {
    VLIBC_REQUIRE(ppList && *ppList && pOther && (flags == 0 || flags == VLIBC_SZLIST_NEW), nullptr);
    VLIBCSzList *a = *ppList;
    VLIBC_REQUIRE(!a->sortMode || !pOther->sortMode || a->sortMode == pOther->sortMode, nullptr);

    if (flags == VLIBC_SZLIST_NEW) {
        size_t used = static_cast<size_t>(a->cbSize - a->cbFree) + static_cast<size_t>(pOther->cbSize - pOther->cbFree);
        VLIBC_REQUIRE(used <= kMaxBlock, nullptr);
        VLIBCSzList *out = VLIBCSzListAlloc(static_cast<int>(used));
        if (!out) return nullptr;
        if (!Union(ppList, pOther, &out).run()) return VLIBCSzListFree(out);
        return out;
    }
    VLIBCSzListCompact(a);
    // A list joined with itself is itself; pushing would free the other list.
    if (pOther == a) return a;
    if (!Union(ppList, pOther, ppList).run()) return nullptr;
    return *ppList;
}
