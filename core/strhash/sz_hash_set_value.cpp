/*
 * Adds a pair or replaces the value of a key already present, and returns the slot index or -1. A
 * live slot goes to VLIBCSzHashReplaceValue; otherwise room is made first and the pair then stored
 * in the free slot. Both paths can put another block into *ppHash.
 */
#include "core/internal_strings.h"

VELM_SOURCE_NAME("sz_hash_set_value");

using namespace velm::strings;

int VLIBCSzHashSetValue(VLIBCSzHash **ppHash, const char *szKey, const char *szValue) {
    if (!ppHash || !*ppHash || !szKey || !szValue) return -1;
    VLIBCSzHash *h = *ppHash;
    size_t block_size = hash_area_start(h) + static_cast<size_t>(h->cbStr);
    // Strings taken from this hash would vanish with a rebuild.
    std::string key_copy, value_copy;
    std::string_view key = stable_view(h, block_size, szKey, key_copy);
    std::string_view value = stable_view(h, block_size, szValue, value_copy);
    if (key.size() >= kMaxBlock / 2 || value.size() >= kMaxBlock / 2) return -1;

    int idx = hash_find_key_or_free(h, key.data());
    if (idx >= 0 && slot_live(h, idx)) {
        VLIBCSzHash *replaced = VLIBCSzHashReplaceValue(h, key.data(), value.data(), &idx);
        if (!replaced) return -1;
        *ppHash = replaced;
        return idx;
    }
    if (!hash_grow(ppHash, key.size() + value.size() + 2)) return -1;
    if (*ppHash != h) {
        h = *ppHash;
        idx = hash_find_key_or_free(h, key.data());
    }
    // A -1 from the first search is judged only here, after hash_grow has had its chance to
    // replace the block.
    if (idx < 0) return -1;
    hash_store_pair(h, idx, key, value);
    return idx;
}
