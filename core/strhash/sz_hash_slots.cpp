// Home slot, lookup and set-slot search of the string hash.
#include "core/internal_strings.h"

namespace velm::strings {

int hash_home_slot(const char *szKey, int nSlots) {
    if (!szKey || nSlots <= 0) return -1;
    size_t len = std::strlen(szKey);
    uint32_t sum = 0;
    for (size_t i = 0; i < len; i += 4) {
        // A short last group fills the high-order bytes of a zero word.
        uint32_t word = 0;
        for (size_t k = 0; k < 4; ++k) {
            uint32_t byte = i + k < len ? static_cast<unsigned char>(szKey[i + k]) : 0;
            word |= byte << (24 - 8 * k);
        }
        sum += word;
    }
    return static_cast<int>(sum % static_cast<uint32_t>(nSlots));
}

namespace {

bool slot_empty(const VLIBCSzHash *h, int i) { return h->slot[i].szKey == 0 && h->slot[i].szValue == 0; }

bool slot_holds(const VLIBCSzHash *h, int i, const char *key) {
    return slot_live(h, i) && std::strcmp(hash_str(h, h->slot[i].szKey), key) == 0;
}

}  // namespace

int hash_find_slot(const VLIBCSzHash *pHash, const char *szKey) {
    int home = hash_home_slot(szKey, pHash->nSlots);
    if (home < 0) return -1;
    int i = home;
    do {
        if (slot_holds(pHash, i, szKey)) return i;
        if (slot_empty(pHash, i)) return -1;
        i = (i + 1) % pHash->nSlots;
    } while (i != home);
    return -1;
}

int hash_find_key_or_free(const VLIBCSzHash *pHash, const char *szKey) {
    int home = hash_home_slot(szKey, pHash->nSlots);
    if (home < 0) return -1;
    if (slot_holds(pHash, home, szKey) || slot_empty(pHash, home)) return home;
    int first_free = -1;
    for (int i = (home + 1) % pHash->nSlots; i != home; i = (i + 1) % pHash->nSlots) {
        if (slot_holds(pHash, i, szKey)) return i;
        if (!slot_live(pHash, i) && first_free < 0) first_free = i;
        if (slot_empty(pHash, i)) break;
    }
    // A tombstone at home is the last resort, so that a table of tombstones
    // and live keys never refuses a new key.
    if (first_free < 0 && !slot_live(pHash, home)) first_free = home;
    return first_free;
}

}  // namespace velm::strings
