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

VLIBC_BDB *VLIBCBdbOpen(const char *szPath, int flags, int type);
int VLIBCBdbClose(VLIBC_BDB *pBdb);

/* *ppData is null or a heap buffer of *pcbData bytes, grown as needed;
 * afterwards *pcbData holds the record's length. Free with VLIBCBdbDataFree. */
int VLIBCBdbGet(VLIBC_BDB *pBdb, const void *pKey, int cbKey, void **ppData, size_t *pcbData);
int VLIBCBdbSet(VLIBC_BDB *pBdb, const void *pKey, int cbKey, const void *pData, int cbData);
int VLIBCBdbDelete(VLIBC_BDB *pBdb, const void *pKey, int cbKey);

int VLIBCBdbCursorSetType(VLIBC_BDB *pBdb, int type);
/* With bSkip, keys beginning with "#" are passed over. -1 with VELMERR_DB_END
 * at the end. For type 1 the key buffer holds the position on entry. */
int VLIBCBdbCursorGet(VLIBC_BDB *pBdb, int bSkip, void **ppKey, size_t *pcbKey, void **ppData,
                      size_t *pcbData);
void VLIBCBdbDataFree(void *pData);

int VLIBCBdbConfSyncTimeSet(VLIBC_BDB *pBdb, int32_t stamp);
/* *ppData: null or a heap buffer; it receives the 4-byte stamp. */
int VLIBCBdbConfSyncTimeGet(VLIBC_BDB *pBdb, void **ppData);
int VLIBCBdbFileSyncTimeSet(VLIBC_BDB *pDb, const char *szFileName);
int VLIBCBdbIsNeedToRebuild(VLIBC_BDB *pBdb, int32_t stamp);

int VLIBCBdbDbtSet(DBT *pDbt, const void *pData, size_t cbData);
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
 * front of it when bPrefix is set. */
int VLIBCListDBSet1(VLIBC_BDB *pBdb, const char *szKey, const struct VLIBCSzList *pList, int bPrefix);
int VLIBCListDBSetPrefixed(VLIBC_BDB *pBdb, const char *szKey, const struct VLIBCSzList *pList);

#ifdef __cplusplus
}
#endif

#endif
