#include "core/internal_strings.h"

VELM_SOURCE_NAME("sz_list_sort");

using namespace velm::strings;

// A sorted list only changes its label: to re-sort in another order, mark it
// unsorted (flags 0) first.
int VLIBCSzListSort(VLIBCSzList *pList, int flags) {
    VLIBC_REQUIRE(pList, -1);
    VLIBC_REQUIRE(flags == VLIBC_SZLIST_UNSORTED || flags == VLIBC_SZLIST_SORT || flags == VLIBC_SZLIST_CASE_SORT, -1);
    if (pList->sortMode == VLIBC_SZLIST_UNSORTED && flags != VLIBC_SZLIST_UNSORTED) {
        VLIBCSzListCompact(pList);
        (void)list_sort_items(pList, list_order(flags));  // a failed comparison is in the error record
    }
    pList->sortMode = flags;
    return 0;
}
