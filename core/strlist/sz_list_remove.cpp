// Remove, and its two fixed-position forms pop and shift.
#include "core/internal_strings.h"

VELM_SOURCE_NAME("sz_list_remove");

using namespace velm::strings;

// The returned string outlives its item, because list_remove_at leaves the bytes in place; it ends
// when the list is expanded or freed.
const char *VLIBCSzListRemove(VLIBCSzList *pList, int idx) {
    VLIBC_REQUIRE(pList && idx >= 0 && idx < pList->nItem, nullptr);
    const char *removed = list_str(pList, static_cast<size_t>(idx));
    list_remove_at(pList, static_cast<size_t>(idx));
    return removed;
}

const char *VLIBCSzListPop(VLIBCSzList *pList) {
    VLIBC_REQUIRE(pList && pList->nItem > 0, nullptr);
    return VLIBCSzListRemove(pList, pList->nItem - 1);
}

// An empty list gives null, since index 0 fails the range check in VLIBCSzListRemove.
const char *VLIBCSzListShift(VLIBCSzList *pList) { return VLIBCSzListRemove(pList, 0); }
