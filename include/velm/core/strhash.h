/* String hash: string keys to string values in one heap block (header, slot
 * array, string area). Slots and the free pointer are 32-bit byte offsets
 * from the start of the block; 0 means none. */
#ifndef VELM_CORE_STRHASH_H
#define VELM_CORE_STRHASH_H

#include <stdint.h>
#include <stdio.h>

#include "velm/core/strlist.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VLIBC_SZHASH_DEFAULT_SLOTS 31
#define VLIBC_SZHASH_MIN_STR 512

typedef struct {
    uint32_t szKey;   /* 0: no key (an empty slot, or a tombstone when szValue is set) */
    uint32_t szValue;
} VLIBCSzHashSlot;

typedef struct VLIBCSzHash {
    int32_t cbStr;  /* size of the string area */
    int32_t cbFree; /* bytes of the string area not yet used */
    int32_t nSlots;
    int32_t nItems; /* live pairs */
    uint32_t pFree; /* offset of the first unused byte of the string area */
    VLIBCSzHashSlot slot[];
} VLIBCSzHash;

/* A new hash: 31 slots and max(cbStr, 512) bytes of strings (Alloc), or
 * exactly that shape (Allocator); NULL when out of memory. */
VLIBCSzHash *VLIBCSzHashAlloc(int cbStr);
VLIBCSzHash *VLIBCSzHashAllocator(int nSlots, int cbStr);
/* Frees the block (NULL allowed); returns NULL. */
VLIBCSzHash *VLIBCSzHashFree(VLIBCSzHash *pHash);

/* The key's value, or NULL when absent. */
const char *VLIBCSzHashGetValue(const VLIBCSzHash *pHash, const char *szKey);
/* Slot index of the pair, or -1; *ppHash is updated when the block moved. */
int VLIBCSzHashSetValue(VLIBCSzHash **ppHash, const char *szKey, const char *szValue);
/* Replaces the value of the live pair of szKey at *pIdx. Returns the hash,
 * which may have moved (the old block is then freed and *pIdx updated), or
 * null with the old block kept. */
VLIBCSzHash *VLIBCSzHashReplaceValue(VLIBCSzHash *pHash, const char *szKey, const char *szValue,
                                     int *pIdx);
/* The removed value (still inside the block), or NULL when absent. */
const char *VLIBCSzHashRemoveKey(VLIBCSzHash *pHash, const char *szKey);

/* Live pairs; -1 for a null hash (PairNum also sets VELMERR_BAD_PARAMETERS). */
int VLIBCSzHashCount(const VLIBCSzHash *pHash);
int VLIBCSzHashPairNum(const VLIBCSzHash *pHash);
/* Empties the hash and keeps the block; 0, or -1 for a null hash. */
int VLIBCSzHashClear(VLIBCSzHash *pHash);
/* Number of live keys; with a list, each key is pushed in slot order. */
int VLIBCSzHashEnumKey(const VLIBCSzHash *pHash, VLIBCSzList **ppList);
/* Writes "[section]\n" (when named) and each pair with the format
 * (default "%s=%s\n"); 0 or -1. */
int VLIBCSzHash2File(FILE *fp, const char *szSection, const VLIBCSzHash *pHash, const char *szFormat);

#ifdef __cplusplus
}
#endif

#endif
