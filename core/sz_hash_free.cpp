/*
 * Frees a hash, null included, and returns null for the caller to pass on.
 */
#include <cstdlib>

#include "internal_strings.h"

VLIBCSzHash *VLIBCSzHashFree(VLIBCSzHash *pHash) {
    std::free(pHash);
    return nullptr;
}
