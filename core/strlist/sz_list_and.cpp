/*
 * Intersects two string lists, either by removing items from pList or by building a new list.
 * VLIBCSzListAnd rejects two lists sorted in different modes, prepares the output and runs
 * Intersection, which picks its walk from the two orders: a scan of B for each item of A, a search
 * in sorted B, or a merge. When an in-place run fails, the result is null, yet pList still exists
 * and may already have lost items.
 */
#include "core/internal_strings.h"

VELM_SOURCE_NAME("sz_list_and");

using namespace velm::strings;

namespace {

// Walks A and either removes from it in place what B lacks, or pushes onto a
// new list what both hold.
class Intersection {
public:
    Intersection(VLIBCSzList *a, const VLIBCSzList *b, VLIBCSzList *out) : a_(a), b_(b), out_(out) {}

    VLIBCSzList *out() const { return out_; }

    bool run() {
        Order order_a = list_order(a_->sortMode), order_b = list_order(b_->sortMode);
        if (order_b == Order::none) return against_unsorted();
        if (order_a == Order::none) return against_sorted(order_b);
        // Both lists are sorted here and VLIBCSzListAnd has checked that their modes agree, so A's
        // order serves for both.
        return merge(order_a);
    }

private:
    bool in_place() const { return out_ == nullptr; }

    // Visits A's non-empty items; `match` answers 1 (B holds it), 0 (it
    // does not) or -1 (failure), pushing onto a new list itself. In place,
    // the items B lacks are removed.
    template <class Match>
    bool filter_a(Match match) {
        size_t i = 0;
        while (i < static_cast<size_t>(a_->nItem)) {
            if (list_is_empty_item(a_, i)) {
                ++i;
                continue;
            }
            int m = match(list_str(a_, i));
            if (m < 0) return false;
            // After a removal the next item sits at i, so i must not advance.
            if (in_place() && m == 0)
                list_remove_at(a_, i);
            else
                ++i;
        }
        return true;
    }

    // A new list gets B's equal item once for every equal item in B.
    bool against_unsorted() {
        return filter_a([this](const char *a) {
            int found = 0;
            for (size_t j = 0; j < static_cast<size_t>(b_->nItem); ++j) {
                if (list_is_empty_item(b_, j) || std::strcmp(a, list_str(b_, j)) != 0) continue;
                found = 1;
                if (in_place()) break;
                if (!list_push(&out_, list_str(b_, j))) return -1;
            }
            return found;
        });
    }

    bool against_sorted(Order order_b) {
        return filter_a([this, order_b](const char *a) {
            int found = list_find(b_, order_b, a);
            // -2 is a failed comparison and ends the walk; -1 only means that B lacks the item.
            if (found == -2) return -1;
            if (found < 0) return 0;
            return in_place() || list_push(&out_, a) ? 1 : -1;
        });
    }

    bool merge(Order order) {
        size_t i = 0, j = 0;
        while (i < static_cast<size_t>(a_->nItem)) {
            if (j >= static_cast<size_t>(b_->nItem)) {
                if (in_place()) {
                    // With B used up, nothing left in A can match, so the tail is cut in one step:
                    // with 5 items and i at 3, two item slots go back to cbFree.
                    a_->cbFree += static_cast<int32_t>((a_->nItem - i) * sizeof(a_->item[0]));
                    a_->nItem = static_cast<int32_t>(i);
                }
                break;
            }
            int c = compare(order, list_str(a_, i), list_str(b_, j));
            if (c == -2) return false;
            if (c < 0) {
                if (in_place())
                    list_remove_at(a_, i);
                else
                    ++i;
            } else if (c == 0) {
                // A match uses up one item on each side, so duplicates pair off one to one: {a, a,
                // b} and {a, b} give {a, b}.
                if (!in_place() && !list_push(&out_, list_str(b_, j))) return false;
                ++i;
                ++j;
            } else {
                ++j;
            }
        }
        // The new list stayed unsorted during the walk so that pushes simply appended. They
        // arrived in sorted order, so setting the mode is enough.
        if (!in_place()) out_->sortMode = a_->sortMode;
        return true;
    }

    VLIBCSzList *a_;
    const VLIBCSzList *b_;
    VLIBCSzList *out_;
};

}  // namespace

VLIBCSzList *VLIBCSzListAnd(VLIBCSzList *pList, const VLIBCSzList *pOther, int flags) {
    VLIBC_REQUIRE(pList && pOther && (flags == 0 || flags == VLIBC_SZLIST_NEW), nullptr);
    VLIBC_REQUIRE(!pList->sortMode || !pOther->sortMode || pList->sortMode == pOther->sortMode, nullptr);

    VLIBCSzList *out = nullptr;
    if (flags == VLIBC_SZLIST_NEW) {
        out = VLIBCSzListAlloc(pList->cbSize - pList->cbFree);
        if (!out) return nullptr;
    } else {
        // filter_a steps over empty items without removing them, so they are dropped beforehand.
        VLIBCSzListCompact(pList);
    }
    Intersection walk(pList, pOther, out);
    // A push may have expanded the new list and freed the block `out` points to; only walk.out()
    // is current.
    if (!walk.run()) return VLIBCSzListFree(walk.out());
    return out ? walk.out() : pList;
}
