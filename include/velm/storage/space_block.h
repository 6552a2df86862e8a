/* The space block that every member disk of a space carries, and the pool
 * metadata store kept in a pool's reserved logical volume. */
#ifndef VELM_STORAGE_SPACE_BLOCK_H
#define VELM_STORAGE_SPACE_BLOCK_H

#include <stdint.h>

#include "velm/core/strhash.h"
#include "velm/core/strlist.h"
#include "velm/storage/lvm.h"
#include "velm/storage/raid.h"
#include "velm/storage/space.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_BLOCK_MAGIC "KORVALEN_SUPER_BLOCK"
#define VELM_BLOCK_OFFSET 20480
#define VELM_BLOCK_VERSION 5
/* The cache mode of a space without an SSD cache. */
#define VELM_BLOCK_CACHE_NONE 3
/* Width of one RAID UUID on disk. */
#define VELM_BLOCK_UUID_SIZE 64
/* Most RAID UUIDs a block may carry; a larger count marks a damaged block. */
#define VELM_BLOCK_MAX_RAIDS 256

typedef struct {
    char szMagic[64];
    uint32_t version;
    uint32_t type;
    char szReference[256];
    char szReuseSpaceId[128];
    char szDesc[512];
    uint32_t crossEbox;
    uint32_t cacheMode;
    char szCacheUuid[256];
    uint32_t hasLvm;
    char szVgPath[128];
    char szVgUuid[256];
    uint32_t pvCount;
    VLIBCSzList *pRaidUuids;
} VELM_BLOCK;

/* Modes of VELMSpaceBlockInit. */
#define SPACE_BLOCK_INIT_SPACE  0 /* from a space, optionally with a joining array */
#define SPACE_BLOCK_INIT_CREATE 1 /* from a creation request */
#define SPACE_BLOCK_INIT_UUIDS  2 /* new array UUIDs */
#define SPACE_BLOCK_INIT_PATH   3 /* from "/dev/md%d" or "/dev/vg%d" */
#define SPACE_BLOCK_INIT_SINGLE 4 /* the single volume */

typedef struct {
    int32_t mode;
    SPACE_INFO *pSpace;
    char *szRaidPath;
    int32_t type;
    char szReference[256];
    char szReuseSpaceId[128];
    char szDesc[512];
    int32_t cacheMode;
    char szCacheUuid[256];
    int32_t hasLvm;
    char szVgPath[128];
    char szVgUuid[256];
    int32_t pvCount;
    VLIBCSzList *pRaidUuids;
    VLIBCSzList *pRaidPaths;
    VLIBCSzList *pDisks;
    char *szPath;
} SPACE_BLOCK_INIT;

typedef struct {
    SPACE_INFO *pSpace;
    char *szRaidPath;
    char *szOldUuid;
    char *szNewUuid;
    VLIBCSzList *pDisks;
} SPACE_BLOCK_UPDATE;

VELM_BLOCK *VELMSpaceBlockAlloc(void);
void VELMSpaceBlockFree(VELM_BLOCK *pBlock);
void VELMSpaceBlockReset(VELM_BLOCK *pBlock);
int VELMSpaceDiskBlockGet(const char *szDiskPath, VELM_BLOCK *pBlock);
int VELMSpaceDiskBlockSet(const VLIBCSzList *pDisks, const VELM_BLOCK *pBlock);
int VELMSpaceRaidBlockGet(const RAID_INFO *pRaid, VELM_BLOCK *pBlock);
int VELMSpaceBlockGet(const SPACE_INFO *pSpace, VELM_BLOCK *pBlock);
int VELMSpaceBlockSet(const SPACE_INFO *pSpace, const VELM_BLOCK *pBlock);
int VELMSpaceDiskEnum(const SPACE_INFO *pSpace, VLIBCSzList **ppList);
int VELMSpaceBlockInit(const SPACE_BLOCK_INIT *pInit, VELM_BLOCK *pBlock);
int VELMSpaceBlockUpdate(const SPACE_BLOCK_UPDATE *pUpdate);
int VELMSpaceBlockRemove(const SPACE_INFO *pSpace);
int VELMSpaceDiskBlockRemove(const VLIBCSzList *pDisks);

/* ---- the pool metadata store ---- */

#define POOL_META_MAGIC "KORVALEN_POOL_META_SUPER_BLOCK"
#define POOL_META_AREA "velm_vg_reserved_area"
#define POOL_META_VERSION 1
#define POOL_META_FIELD_SIZE 1024
#define POOL_META_HEADER_SIZE 72
#define POOL_META_SLOT_SIZE (2 * POOL_META_FIELD_SIZE)
#define POOL_META_DELETED "@deleted"

typedef struct {
    int32_t fd;
    char szPath[260];
    struct {
        char szMagic[64];
        uint32_t version;
        uint32_t count;
    } header;
} POOL_META_HANDLE;

typedef struct {
    int (*add)(POOL_META_HANDLE *pHandle, const char *szKey, const char *szValue);
    int (*get)(POOL_META_HANDLE *pHandle, const char *szKey, char *szBuf, int cbBuf);
    int (*getKeyByValue)(POOL_META_HANDLE *pHandle, const char *szValue, char *szBuf, int cbBuf);
    int (*set)(POOL_META_HANDLE *pHandle, const char *szKey, const char *szValue);
    int (*del)(POOL_META_HANDLE *pHandle, const char *szKey);
    int (*enumerate)(POOL_META_HANDLE *pHandle, VLIBCSzHash **ppHash);
} POOL_META_OPERATOR;

extern const POOL_META_OPERATOR gPoolMetaOperatorV1;

/* One of the two set: the value of the key, or the key of the value. */
typedef struct {
    const char *szKey;
    const char *szValue;
} POOL_META_QUERY;

/* A pool's logical volume and what it serves. */
typedef struct {
    const VELM_BLOCK *pBlock;
    const LVM_LV_INFO *pLv;
    const char *szVgPath;
} POOL_LV_CONTEXT;

typedef struct {
    const char *szPath;      /* the path the logical volume serves */
    const char *szPoolPath;  /* "/dev/vg%d" */
    const char *szPreferred; /* name to use when nothing else decides, may be empty */
} POOL_LV_NAME_REQUEST;

/* flags: 0 read-only, 2 read-write. */
int VELMSpacePoolMetaOpen(const char *szVgPath, int flags, POOL_META_HANDLE *pHandle,
                          POOL_META_OPERATOR *pOperator);
void VELMSpacePoolMetaClose(POOL_META_HANDLE *pHandle);
int VELMSpacePoolMetaEnum(const char *szVgPath, VLIBCSzHash **ppHash);
int VELMSpacePoolMetaGet(const char *szVgPath, const POOL_META_QUERY *pQuery, char *szBuf, int cbBuf);
int VELMSpacePoolMetaDelete(const char *szVgPath, const char *szKey);
int VELMSpacePoolLvNameParse(const POOL_LV_CONTEXT *pContext, char *szBuf, int cbBuf, int *pType);
int VELMSpacePoolLvNameGet(const POOL_LV_NAME_REQUEST *pRequest, char *szBuf, int cbBuf);
int VELMSpacePoolLvDelete(const char *szPoolPath, const char *szLv);
void VELMSpacePoolLvForceRemove(const char *szPoolPath, const char *szLvName);

#ifdef __cplusplus
}
#endif

#endif
