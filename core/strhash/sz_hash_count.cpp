// Pair count, quiet (VLIBCSzHashCount) and checked (VLIBCSzHashPairNum).
#include "core/internal_strings.h"

VELM_SOURCE_NAME("sz_hash_count");

int VLIBCSzHashCount(const VLIBCSzHash *pHash) { return pHash ? pHash->nItems : -1; }

int VLIBCSzHashPairNum(const VLIBCSzHash *pHash) {
    VLIBC_REQUIRE(pHash, -1);
    return pHash->nItems;
}
