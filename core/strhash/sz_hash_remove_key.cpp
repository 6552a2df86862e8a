#include "core/internal_strings.h"

using namespace velm::strings;

// Leaves a tombstone: the key goes, the value pointer stays so that probes
// run on past this slot.
const char *VLIBCSzHashRemoveKey(VLIBCSzHash *pHash, const char *szKey) {
    if (!pHash || !szKey) return nullptr;
    int idx = hash_find_slot(pHash, szKey);
    if (idx < 0) return nullptr;
    pHash->slot[idx].szKey = 0;
    pHash->nItems -= 1;
    return hash_str(pHash, pHash->slot[idx].szValue);
}
