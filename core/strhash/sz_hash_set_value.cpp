#include "core/internal_strings.h"

VELM_SOURCE_NAME("sz_hash_set_value");

using namespace velm::strings;

int VLIBCSzHashSetValue(VLIBCSzHash **ppHash, const char *szKey, const char *szValue) {
    if (!ppHash || !*ppHash || !szKey || !szValue) return -1;
    VLIBCSzHash *h = *ppHash;
    size_t blockSize = hash_area_start(h) + static_cast<size_t>(h->cbStr);
    // Strings taken from this hash would vanish with a rebuild.
    std::string keyCopy, valueCopy;
    std::string_view key = stable_view(h, blockSize, szKey, keyCopy);
    std::string_view value = stable_view(h, blockSize, szValue, valueCopy);
    if (key.size() >= kMaxBlock / 2 || value.size() >= kMaxBlock / 2) return -1;

    int idx = VLIBCSzHashFindKeyOrFree(h, key.data());
    if (idx >= 0 && slot_live(h, idx)) {
        VLIBCSzHash *replaced = VLIBCSzHashReplaceValue(h, key.data(), value.data(), &idx);
        if (!replaced) return -1;
        *ppHash = replaced;
        return idx;
    }
    if (!VLIBCSzHashGrow(ppHash, key.size() + value.size() + 2)) return -1;
    if (*ppHash != h) {
        h = *ppHash;
        idx = VLIBCSzHashFindKeyOrFree(h, key.data());
    }
    if (idx < 0) return -1;
    VLIBCSzHashStorePair(h, idx, key, value);
    return idx;
}
