/*
 * Frees the hash and returns null, for assigning to the caller's pointer.
 */
#include <cstdlib>

#include "core/internal_strings.h"

VLIBCSzHash *VLIBCSzHashFree(VLIBCSzHash *pHash) {
    std::free(pHash);
    return nullptr;
}
