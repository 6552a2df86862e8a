// Byte-wise and case-insensitive find.
#include "core/internal_strings.h"

VELM_SOURCE_NAME("sz_list_find");

using namespace velm::strings;

int VLIBCSzListFind(const VLIBCSzList *pList, const char *sz) {
    // An unsorted list is accepted and scanned; one sorted caselessly is refused.
    VLIBC_REQUIRE(pList && sz && list_order(pList->sortMode) != Order::caseless, -1);
    return list_find(pList, Order::bytes, sz);
}

int VLIBCSzListCaseFind(const VLIBCSzList *pList, const char *sz) {
    VLIBC_REQUIRE(pList && sz && list_order(pList->sortMode) != Order::bytes, -1);
    int found = list_find(pList, Order::caseless, sz);
    // Folds -2, a failed comparison, into the same -1 as an absent string.
    return found < 0 ? -1 : found;
}
