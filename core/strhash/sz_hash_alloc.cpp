// The default hash and a hash of a given shape.
#include <cstdlib>

#include "core/internal_strings.h"

VELM_SOURCE_NAME("sz_hash_alloc");

using namespace velm::strings;

VLIBCSzHash *VLIBCSzHashAllocator(int nSlots, int cbStr) {
    VLIBC_REQUIRE(nSlots > 0 && cbStr >= 0, nullptr);
    // In 64 bits: a size_t of 32 bits would wrap for a large slot count.
    const uint64_t size = kHashHeader + static_cast<uint64_t>(nSlots) * sizeof(VLIBCSzHashSlot) + static_cast<uint64_t>(cbStr);
    auto *h = size <= kMaxBlock ? static_cast<VLIBCSzHash *>(std::calloc(1, static_cast<size_t>(size))) : nullptr;
    if (!h) {
        VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
        return nullptr;
    }
    h->cbStr = cbStr;
    h->cbFree = cbStr;
    h->nSlots = nSlots;
    h->pFree = hash_area_start(h);
    return h;
}

VLIBCSzHash *VLIBCSzHashAlloc(int cbStr) {
    return VLIBCSzHashAllocator(VLIBC_SZHASH_DEFAULT_SLOTS, cbStr < VLIBC_SZHASH_MIN_STR ? VLIBC_SZHASH_MIN_STR : cbStr);
}
