// Storing pairs and rebuilding the string hash into a larger block.
#include <cstdlib>

#include "core/internal_strings.h"

VELM_SOURCE_NAME("sz_hash_grow");

namespace velm::strings {

// Appends both strings to the free area and points the slot at them. Nothing is checked: the slot
// must be free and cbFree at least both lengths plus 2. Storing "ab" and "xyz" at offset 100 puts
// the value at 103 and moves pFree to 107.
void hash_store_pair(VLIBCSzHash *pHash, int idx, std::string_view key, std::string_view value) {
    uint32_t off = pHash->pFree;
    char *dst = hash_base(pHash) + off;
    std::memcpy(dst, key.data(), key.size());
    dst[key.size()] = '\0';
    std::memcpy(dst + key.size() + 1, value.data(), value.size());
    dst[key.size() + 1 + value.size()] = '\0';
    size_t used = key.size() + value.size() + 2;
    pHash->slot[idx].szKey = off;
    pHash->slot[idx].szValue = off + static_cast<uint32_t>(key.size() + 1);
    pHash->pFree += static_cast<uint32_t>(used);
    pHash->cbFree -= static_cast<int32_t>(used);
    pHash->nItems += 1;
}

// The key must be new and terminated: the lookup gets no length, and storing always adds an item.
// A negative result means nothing was stored.
int hash_insert_pair(VLIBCSzHash *pHash, std::string_view key, std::string_view value) {
    int idx = hash_find_key_or_free(pHash, key.data());
    if (idx >= 0) hash_store_pair(pHash, idx, key, value);
    return idx;
}

// Insert results are ignored, so pNew needs a slot and string space for every live pair.
void hash_rehash_copy(VLIBCSzHash *pNew, const VLIBCSzHash *pOld) {
    for (int i = 0; i < pOld->nSlots; ++i)
        if (slot_live(pOld, i))
            (void)hash_insert_pair(pNew, hash_str(pOld, pOld->slot[i].szKey), hash_str(pOld, pOld->slot[i].szValue));
}

// Frees pHash on success; on failure it stays intact and owned by the caller.
VLIBCSzHash *hash_realloc(VLIBCSzHash *pHash, size_t nSlots, size_t cbStr) {
    // In 64 bits: a size_t of 32 bits would wrap for a large slot count.
    if (kHashHeader + static_cast<uint64_t>(nSlots) * sizeof(VLIBCSzHashSlot) + cbStr > kMaxBlock) {
        VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
        return nullptr;
    }
    VLIBCSzHash *rebuilt = VLIBCSzHashAllocator(static_cast<int>(nSlots), static_cast<int>(cbStr));
    if (!rebuilt) return nullptr;
    hash_rehash_copy(rebuilt, pHash);
    std::free(pHash);
    return rebuilt;
}

// On success *ppHash may be a new block, so pointers into the old one are dead; on false it is
// unchanged.
bool hash_grow(VLIBCSzHash **ppHash, size_t cbNeed) {
    VLIBCSzHash *h = *ppHash;
    size_t slots = static_cast<size_t>(h->nSlots), items = static_cast<size_t>(h->nItems);
    size_t cb_str = static_cast<size_t>(h->cbStr);

    size_t new_slots = slots;
    float free_fraction = static_cast<float>(slots - items) / static_cast<float>(slots);
    // With 16 slots, 13 items leave under a quarter free and give 4 * 16 - 5 = 59; 12 items leave
    // exactly a quarter and change nothing. For a single slot, 4 * slots - 5 would wrap.
    if (free_fraction < 0.25f) new_slots = slots > 2 ? 4 * slots - 5 : 2 * slots + 1;

    // The string area in 64 bits, refused beyond the block limit: with a
    // 32-bit size_t the sum could wrap to a small, wrong size.
    uint64_t new_str = cb_str;
    if (cbNeed >= static_cast<size_t>(h->cbFree)) {
        // Spare room is the average string space per item for each free slot: 1000 bytes, 10
        // items, 16 slots and a cbNeed of 200 give 1000 + 200 + 600 = 1800.
        const uint64_t spare =
            items ? static_cast<uint64_t>(slots - items) * (cb_str / items) : static_cast<uint64_t>(slots) * cbNeed;
        new_str = cb_str + static_cast<uint64_t>(cbNeed) + spare;
    }
    if (new_slots == slots && new_str == cb_str) return true;
    if (new_str > kMaxBlock) {
        VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
        return false;
    }

    VLIBCSzHash *rebuilt = hash_realloc(h, new_slots, static_cast<size_t>(new_str));
    if (!rebuilt) return false;
    *ppHash = rebuilt;
    return true;
}

}  // namespace velm::strings
