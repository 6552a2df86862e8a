// Private helpers shared by the string list, string hash, string and Unicode
// operations.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/diag.h"
#include "velm/core/str.h"
#include "velm/core/strhash.h"
#include "velm/core/strlist.h"
#include "velm/core/unicode.h"

// Argument check that sets VELMERR_BAD_PARAMETERS without a log line.
#define VLIBC_REQUIRE(cond, failure)               \
    do {                                           \
        if (!(cond)) {                             \
            VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS); \
            return failure;                        \
        }                                          \
    } while (0)

namespace velm::strings {

// Blocks keep 32-bit offsets, so nothing inside may pass this size.
inline constexpr size_t kMaxBlock = INT32_MAX;

// True when s points into the block: a growth would free it under the caller,
// so such a string is copied first.
inline bool points_into(const void *block, size_t size, const char *s) {
    auto b = reinterpret_cast<uintptr_t>(block), p = reinterpret_cast<uintptr_t>(s);
    return p >= b && p - b < size;
}

// A view of s that outlives a move of the block: s itself, or a copy kept in
// `copy` when s points into the block.
inline std::string_view stable_view(const void *block, size_t size, const char *s, std::string &copy) {
    return points_into(block, size, s) ? std::string_view(copy.assign(s)) : std::string_view(s);
}

// ---- string list ----------------------------------------------------------

inline constexpr size_t kListHeader = offsetof(VLIBCSzList, item);
static_assert(kListHeader == 24, "six 32-bit header words");

inline char *list_base(VLIBCSzList *list) { return reinterpret_cast<char *>(list); }
inline const char *list_base(const VLIBCSzList *list) { return reinterpret_cast<const char *>(list); }
inline const char *list_str(const VLIBCSzList *list, size_t i) { return list_base(list) + list->item[i]; }
inline bool list_is_empty_item(const VLIBCSzList *list, size_t i) { return list->item[i] == list->szEmpty; }

enum class Order { none, bytes, caseless };

// The order a list is kept in, from its sort mode.
inline Order list_order(int32_t mode) {
    if (mode == VLIBC_SZLIST_SORT) return Order::bytes;
    if (mode == VLIBC_SZLIST_CASE_SORT) return Order::caseless;
    return Order::none;
}

// -1, 0, 1, or -2 when the caseless comparison fails.
[[nodiscard]] int compare(Order order, const char *a, const char *b);

// Lays out an empty list in a zeroed block of cbSize bytes.
void list_init(VLIBCSzList *list, size_t cbSize, int32_t sort_mode);

// Bytes a copy of the string takes in the string area: its length and NUL,
// plus one when an empty string would otherwise land on the empty marker
// and turn into a padding item.
size_t list_string_need(const VLIBCSzList *list, std::string_view s);

// Copies the string below pStrTop (room checked by the caller); its offset.
uint32_t list_store_string(VLIBCSzList *list, std::string_view s);

// Doubles *ppList until it has room for itemBytes more item bytes and a copy
// of s; false with VELMERR_OUT_OF_MEMORY (the caller's pointer then holds the
// last good block).
[[nodiscard]] bool list_reserve(VLIBCSzList **ppList, size_t item_bytes, std::string_view s);

// Position of s in a sorted list: an equal item's index, else the lower bound
// (a comparison error stops the search where it is).
size_t list_sorted_position(const VLIBCSzList *list, Order order, const char *s);

// Index of an item equal to s under the order (binary search when the list is
// kept in that order, else a scan that skips padding); -1 when absent, -2 on a
// comparison error.
[[nodiscard]] int list_find(const VLIBCSzList *list, Order order, const char *s);

// Drops item i (its bytes stay in the block).
void list_remove_at(VLIBCSzList *list, size_t i);

// Pushes without argument checks; false on failure (error record set).
[[nodiscard]] bool list_push(VLIBCSzList **ppList, const char *s);

// Sorts the item array in the order (qsort; not stable).
[[nodiscard]] bool list_sort_items(VLIBCSzList *list, Order order);

// ---- string hash ----------------------------------------------------------

inline constexpr size_t kHashHeader = offsetof(VLIBCSzHash, slot);
static_assert(kHashHeader == 20, "five 32-bit header words");

inline char *hash_base(VLIBCSzHash *h) { return reinterpret_cast<char *>(h); }
inline const char *hash_base(const VLIBCSzHash *h) { return reinterpret_cast<const char *>(h); }
inline const char *hash_str(const VLIBCSzHash *h, uint32_t off) { return hash_base(h) + off; }
inline uint32_t hash_area_start(const VLIBCSzHash *h) {
    return static_cast<uint32_t>(kHashHeader + sizeof(VLIBCSzHashSlot) * static_cast<size_t>(h->nSlots));
}
inline bool slot_live(const VLIBCSzHash *h, int i) { return h->slot[i].szKey != 0; }

// Home slot of a key: the sum of its big-endian 32-bit words modulo nSlots.
int hash_home_slot(const char *szKey, int nSlots);
// Slot of a live key, or -1.
int hash_find_slot(const VLIBCSzHash *pHash, const char *szKey);
// Slot holding the key, else the slot a new pair should take; -1 when none.
int hash_find_key_or_free(const VLIBCSzHash *pHash, const char *szKey);
// Copies key and value to the string area and fills the slot (room checked).
void hash_store_pair(VLIBCSzHash *pHash, int idx, std::string_view key, std::string_view value);
// Stores a new pair at its set-slot; -1 when the table has no slot.
[[nodiscard]] int hash_insert_pair(VLIBCSzHash *pHash, std::string_view key, std::string_view value);
// Re-inserts every live pair of the old block into the new one.
void hash_rehash_copy(VLIBCSzHash *pNew, const VLIBCSzHash *pOld);
// A new block of the given shape holding the old pairs; the old block is
// freed on success only.
[[nodiscard]] VLIBCSzHash *hash_realloc(VLIBCSzHash *pHash, size_t nSlots, size_t cbStr);
// Makes room for cbNeed more string bytes (and free slots): false with the
// old block kept. *ppHash changes when the block was rebuilt.
[[nodiscard]] bool hash_grow(VLIBCSzHash **ppHash, size_t cbNeed);

// ---- formatting ----------------------------------------------------------

// Formats into szBuf (a heap buffer of *pcbAlloc bytes, or null for a new
// 256-byte one), growing it until the text fits. The buffer, its size in
// *pcbAlloc; null when formatting or growth failed (a buffer grown here is
// then freed) or an argument was bad (the caller's buffer is then kept).
[[nodiscard]] char *format_grown(char *szBuf, size_t *pcbAlloc, size_t *pcchLen, const char *format, va_list ap)
    __attribute__((format(printf, 4, 0)));

// ---- Unicode --------------------------------------------------------------

// UTF-8 to UTF-16 and upper-cased with the process locale; 0 or the VELMERR
// code of the failure (the record is not set).
[[nodiscard]] int utf8_to_upper_utf16(const char *s, std::u16string &out);

}  // namespace velm::strings
