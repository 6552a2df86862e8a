/*
 * Empties the hash in place: slots and string area become free, at their old sizes, without wiping
 * the strings.
 */
#include "core/internal_strings.h"

VELM_SOURCE_NAME("sz_hash_clear");

using namespace velm::strings;

int VLIBCSzHashClear(VLIBCSzHash *pHash) {
    VLIBC_REQUIRE(pHash, -1);
    for (int i = 0; i < pHash->nSlots; ++i) pHash->slot[i].szKey = 0;
    pHash->nItems = 0;
    pHash->cbFree = pHash->cbStr;
    pHash->pFree = hash_area_start(pHash);
    return 0;
}
