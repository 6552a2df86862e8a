/*
 * Overwrites the value of a slot the caller has already located, in the old value's bytes when the
 * new one fits, otherwise in fresh space at pFree. The second path may rebuild the block, so the
 * caller has to go on with the returned hash and with the slot index written back through pIdx.
 */
#include "core/internal_strings.h"

VELM_SOURCE_NAME("sz_hash_replace_value");

using namespace velm::strings;

VLIBCSzHash *VLIBCSzHashReplaceValue(VLIBCSzHash *pHash, const char *szKey, const char *szValue, int *pIdx) {
    VLIBC_REQUIRE(pHash && szKey && szValue && pIdx && *pIdx >= 0 && *pIdx < pHash->nSlots, nullptr);
    VLIBCSzHashSlot &slot = pHash->slot[*pIdx];
    VLIBC_REQUIRE(slot.szKey != 0 && std::strcmp(hash_str(pHash, slot.szKey), szKey) == 0, nullptr);

    size_t block_size = hash_area_start(pHash) + static_cast<size_t>(pHash->cbStr);
    std::string key_copy, value_copy;
    std::string_view key = stable_view(pHash, block_size, szKey, key_copy);
    std::string_view value = stable_view(pHash, block_size, szValue, value_copy);
    VLIBC_REQUIRE(value.size() < kMaxBlock / 2, nullptr);

    char *old = hash_base(pHash) + slot.szValue;
    // Writing "abc" over "hello" reuses the old bytes; the two left over are not credited to
    // cbFree.
    if (value.size() <= std::strlen(old)) {
        std::memmove(old, value.data(), value.size());
        old[value.size()] = '\0';
        return pHash;
    }
    VLIBCSzHash *h = pHash;
    if (!hash_grow(&h, value.size() + 1)) return nullptr;
    // A rebuild moves every pair: look the key up again in the new block.
    if (h != pHash) *pIdx = hash_find_slot(h, key.data());
    char *dst = hash_base(h) + h->pFree;
    std::memcpy(dst, value.data(), value.size());
    dst[value.size()] = '\0';
    h->slot[*pIdx].szValue = h->pFree;
    h->pFree += static_cast<uint32_t>(value.size() + 1);
    h->cbFree -= static_cast<int32_t>(value.size() + 1);
    return h;
}
