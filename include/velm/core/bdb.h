/* Key/value database: a Berkeley DB 1.85 btree with scrambled values,
 * "#" bookkeeping keys, a stored cursor direction and sync-time records. */
#ifndef VELM_CORE_BDB_H
#define VELM_CORE_BDB_H

#include <stddef.h>
#include <stdint.h>
#include <db_185.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Cursor types: the direction of the next VLIBCBdbCursorGet. */
#define VLIBC_BDB_CURSOR_AT    1 /* the record at (or after) the key passed in */
#define VLIBC_BDB_CURSOR_FIRST 2
#define VLIBC_BDB_CURSOR_LAST  3
#define VLIBC_BDB_CURSOR_NEXT  4
#define VLIBC_BDB_CURSOR_PREV  5

/* VLIBCBdbOpen type: duplicate keys allowed. */
#define VLIBC_BDB_TYPE_DUP 1

#define VLIBC_BDB_SYNC_TIME_KEY "#VELM@SYNC@TIME"

typedef struct {
    DB *pDb;
    int cursorType;
} VLIBC_BDB;

/* Opens (flags as open(2)) the btree: a new handle, or NULL. */
VLIBC_BDB *VLIBCBdbOpen(const char *szPath, int flags, int type);
/* Closes the database and frees the handle: 0, or -1 for a null handle. */
int VLIBCBdbClose(VLIBC_BDB *pBdb);

/* *ppData is null or a heap buffer of *pcbData bytes, grown as needed;
 * afterwards *pcbData holds the record's length. Free with VLIBCBdbDataFree.
 * 0 with the unscrambled value, or -1. */
int VLIBCBdbGet(VLIBC_BDB *pBdb, const void *pKey, int cbKey, void **ppData, size_t *pcbData);
/* Stores the scrambled value (a "#" key loses its old record first): 0 or
 * -1; after -1 a "#" key may be left without a record. */
int VLIBCBdbSet(VLIBC_BDB *pBdb, const void *pKey, int cbKey, const void *pData, int cbData);
/* 0; -1 with VELMERR_NOT_FOUND when absent, or another failure code. */
int VLIBCBdbDelete(VLIBC_BDB *pBdb, const void *pKey, int cbKey);

/* Sets the direction of the next cursor read (1 to 5): 0 or -1. */
int VLIBCBdbCursorSetType(VLIBC_BDB *pBdb, int type);
/* Reads the next pair in the set direction: 0, or -1 (VELMERR_DB_END at the
 * end). With bSkip, keys beginning with "#" are passed over. For type 1
 * the key buffer holds the position on entry. */
int VLIBCBdbCursorGet(VLIBC_BDB *pBdb, int bSkip, void **ppKey, size_t *pcbKey, void **ppData,
                      size_t *pcbData);
/* Frees a buffer of VLIBCBdbGet or VLIBCBdbCursorGet. */
void VLIBCBdbDataFree(void *pData);

/* Stores the configuration sync stamp under "#VELM@SYNC@TIME": 0 or -1. */
int VLIBCBdbConfSyncTimeSet(VLIBC_BDB *pBdb, int32_t stamp);
/* *ppData: null or a heap buffer; it receives the 4-byte stamp. */
int VLIBCBdbConfSyncTimeGet(VLIBC_BDB *pBdb, void **ppData);
/* Stores the file's modification time under "#VELM@SYNC@TIME@<path>": 0 or -1. */
int VLIBCBdbFileSyncTimeSet(VLIBC_BDB *pDb, const char *szFileName);
/* 1 when the stored sync stamp differs from stamp, 0 when equal, -1 unreadable. */
int VLIBCBdbIsNeedToRebuild(VLIBC_BDB *pBdb, int32_t stamp);

/* Points the descriptor at the bytes: 0, or -1 for a null argument. */
int VLIBCBdbDbtSet(DBT *pDbt, const void *pData, size_t cbData);
/* Copies (and unscrambles) a record into the growable buffer: 0 or -1. */
int VLIBCBdbDbtCopyout(const DBT *pDbt, void **ppData, size_t *pcbData, int bUnscramble);
/* Scrambles (or unscrambles: the same) the descriptor's value into pOut of
 * *pcbData bytes; *pcbData becomes the value's length. */
int VLIBCBdbDbtEncode(const DBT *pDbt, void *pOut, size_t *pcbData);

/* Storing a string list (velm/core/strlist.h) as a database value: the
 * block with every integer and offset 32-bit big-endian. */
struct VLIBCSzList;
/* Heap copy of the list in its stored form; cbSize must be the list's size. */
void *VLIBCListDBPack(const struct VLIBCSzList *pList, int cbSize);
/* Stores the list under the UTF-8 upper-cased key (with its NUL), "#" in
 * front of it when bPrefix is set: 0 or -1. */
int VLIBCListDBSet1(VLIBC_BDB *pBdb, const char *szKey, const struct VLIBCSzList *pList, int bPrefix);
/* VLIBCListDBSet1 with the "#" prefix. */
int VLIBCListDBSetPrefixed(VLIBC_BDB *pBdb, const char *szKey, const struct VLIBCSzList *pList);

#ifdef __cplusplus
}
#endif

#endif
