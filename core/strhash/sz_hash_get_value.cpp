/*
 * Returns the stored value itself, not a copy, so the pointer must not outlive a rebuild or free
 * of the hash.
 */
#include "core/internal_strings.h"

using namespace velm::strings;

const char *VLIBCSzHashGetValue(const VLIBCSzHash *pHash, const char *szKey) {
    if (!pHash || !szKey) return nullptr;
    int idx = hash_find_slot(pHash, szKey);
    return idx < 0 ? nullptr : hash_str(pHash, pHash->slot[idx].szValue);
}
