/* String list: one heap block holding a header, the item array and the
 * string bytes. Items are stored as 32-bit byte offsets from the start of the
 * block, so the block can be copied or stored as it is. */
#ifndef VELM_CORE_STRLIST_H
#define VELM_CORE_STRLIST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sort modes (also the flags of VLIBCSzListSort). */
#define VLIBC_SZLIST_UNSORTED  0x0
#define VLIBC_SZLIST_SORT      0x1  /* byte-wise */
#define VLIBC_SZLIST_CASE_SORT 0x10 /* VLIBCUnicodeUTF8StrCaseCmp */

/* VLIBCSzListAnd / VLIBCSzListOr: build a new list instead of changing A. */
#define VLIBC_SZLIST_NEW 0x1000

#define VLIBC_SZLIST_MIN_SIZE 512

typedef struct VLIBCSzList {
    int32_t cbSize;   /* size of the whole block, at least 512 */
    int32_t nItem;
    int32_t cbFree;   /* bytes between the item array and the lowest string */
    int32_t sortMode; /* 0, VLIBC_SZLIST_SORT or VLIBC_SZLIST_CASE_SORT */
    uint32_t pStrTop; /* offset of the lowest stored string */
    uint32_t szEmpty; /* offset of the block's last byte, always NUL */
    uint32_t item[];  /* offset of each item's string */
} VLIBCSzList;

/* Growing operations take the address of the caller's pointer: the block may
 * move, and the new block is stored there. String pointers returned point
 * into the block and stay valid until the block moves or is freed. */
/* A new empty list of max(cbSize, 512) bytes, or NULL. */
VLIBCSzList *VLIBCSzListAlloc(int cbSize);
/* Frees the block (NULL allowed); returns NULL. */
VLIBCSzList *VLIBCSzListFree(VLIBCSzList *pList);
/* The item's string, or NULL for an index out of range. */
const char *VLIBCSzListGet(const VLIBCSzList *pList, int idx);

/* Store a copy of the string: the index it landed at (its sorted place in a
 * sorted list), or -1; after -1 the list holds what it held (*ppList may
 * point to a grown block). */
int VLIBCSzListInsert(VLIBCSzList **ppList, int idx, const char *sz);
int VLIBCSzListPush(VLIBCSzList **ppList, const char *sz);
int VLIBCSzListUnshift(VLIBCSzList **ppList, const char *sz);
int VLIBCSzListSet(VLIBCSzList **ppList, int idx, const char *sz);

/* Take an item out: its string (still inside the block), or NULL when
 * there is none. */
const char *VLIBCSzListRemove(VLIBCSzList *pList, int idx);
const char *VLIBCSzListPop(VLIBCSzList *pList);
const char *VLIBCSzListShift(VLIBCSzList *pList);

/* Empties the list, keeping the block; returns it. */
VLIBCSzList *VLIBCSzListClear(VLIBCSzList *pList);
/* Removes every empty (padding) item; 0, or -1 for a null list. */
int VLIBCSzListCompact(VLIBCSzList *pList);
/* A new block of twice the size with the same items; the old block is freed
 * on success only. */
VLIBCSzList *VLIBCSzListExpand(VLIBCSzList *pList);
/* flags 0, VLIBC_SZLIST_SORT or VLIBC_SZLIST_CASE_SORT; 0 or -1. */
int VLIBCSzListSort(VLIBCSzList *pList, int flags);

/* Index of an equal item (byte-wise; caseless), or -1; -1 also when the
 * list is sorted the other way. */
int VLIBCSzListFind(const VLIBCSzList *pList, const char *sz);
int VLIBCSzListCaseFind(const VLIBCSzList *pList, const char *sz);

/* *pszBuf must be a heap buffer of *pcbBuf bytes; it is grown as needed.
 * Returns the bytes needed (text + separator + 1), 0 for an empty list, -1. */
int VLIBCSzListJoin(const VLIBCSzList *pList, const char *szSep, char **pszBuf, int *pcbBuf);

/* Intersection and union: the list changed in place (flags 0; Or updates
 * *ppList when the block moves) or a new list (VLIBC_SZLIST_NEW); NULL on
 * failure. */
VLIBCSzList *VLIBCSzListAnd(VLIBCSzList *pList, const VLIBCSzList *pOther, int flags);
VLIBCSzList *VLIBCSzListOr(VLIBCSzList **ppList, const VLIBCSzList *pOther, int flags);

/* qsort comparators over addresses of string pointers (const char **). */
int VLIBCSzListCmp(const void *pa, const void *pb);
int VLIBCSzListCaseCmp(const void *pa, const void *pb);

#ifdef __cplusplus
}
#endif

#endif
