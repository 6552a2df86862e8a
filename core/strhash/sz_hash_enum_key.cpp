/*
 * Pushes the live keys in slot order and returns their count; a null ppList only counts. Keys
 * pushed before a failure are not taken back.
 */
#include "core/internal_strings.h"

using namespace velm::strings;

int VLIBCSzHashEnumKey(const VLIBCSzHash *pHash, VLIBCSzList **ppList) {
    if (!pHash) return -1;
    if (pHash->nItems == 0) return 0;
    int count = 0;
    for (int i = 0; i < pHash->nSlots; ++i) {
        if (!slot_live(pHash, i)) continue;
        if (ppList && VLIBCSzListPush(ppList, hash_str(pHash, pHash->slot[i].szKey)) < 0) return -1;
        ++count;
    }
    return count;
}
