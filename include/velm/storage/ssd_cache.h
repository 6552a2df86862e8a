/* SSD caches: the records passed to and from the SSD-cache library (loaded
 * by name at each call), the cache spaces of type 8, and the sizing of a
 * new cache from the appliance's memory. C, so that a stand-in of the
 * library can share the records. */
#ifndef VELM_STORAGE_SSD_CACHE_H
#define VELM_STORAGE_SSD_CACHE_H

#include <stdint.h>

#include "velm/core/layout.h"
#include "velm/core/strlist.h"
#include "velm/storage/space.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_FLASHCACHE_LIBRARY "/lib/libvelmflashcache.so"

/* ---- the library's records ---- */

/* Kinds of a query. */
#define FLASHCACHE_QUERY_SPACE_UUID   2 /* szKey: the cached space's UUID */
#define FLASHCACHE_QUERY_REFERENCE    5 /* szReference: the cached space's path */
#define FLASHCACHE_QUERY_CACHE_DEVICE 6 /* szKey: the cache device */

typedef struct {
    int32_t kind;
    int32_t reserved1; /* 0 */
    int32_t reserved2; /* 0 */
    const char *szKey;
    const char *szReference;
} FLASHCACHE_QUERY;

/* Cache modes. */
#define FLASHCACHE_MODE_LOAD   1 /* an existing cache is loaded */
#define FLASHCACHE_MODE_BYPASS 4

typedef struct {
    const char *szCacheDevice; /* the SSD-cache space's device */
    const char *szUnderDevice;
    int32_t reserved1; /* 0 */
    int32_t reserved2; /* 0 */
    uint64_t sizeKiB;
    int32_t mode;
    int32_t words[3]; /* copied from the configuration */
} FLASHCACHE_CREATE_REQUEST;

/* One configuration; ConfigGet hands out the chain of all of them. */
typedef struct _FLASHCACHE_CONFIG {
    char szName[32];           /* "ssd_<n>" */
    char szSsdSpaceUuid[256];  /* the SSD-cache space */
    char szCacheDevice[128];   /* the SSD-cache space's device */
    char szSpaceUuid[256];     /* the cached space */
    char szCachedDevice[128];
    char szReference[257];     /* the cached space's path */
    int32_t mode;              /* FLASHCACHE_MODE_* */
    int32_t words[3];
    char szDiskList[4096];     /* "<container>-<slot>,..." of the SSDs */
    int32_t loadable;
    uint64_t size;             /* bytes */
    struct _FLASHCACHE_CONFIG *pNext;
} FLASHCACHE_CONFIG;

/* Statistics of one cache. */
typedef struct {
    char szSsdDevice[128]; /* the SSD-cache space's device */
    char szCacheName[128];
    int32_t destroy;       /* 1: destroy after unloading, fast removal off first */
} FLASHCACHE_STAT;

/* The setting number of fast removal. */
#define FLASHCACHE_SYSCTL_FAST_REMOVE 4

/* Entry points; each answers a negative value on failure. */
typedef int (*FLASHCACHE_CREATE_FN)(const FLASHCACHE_CREATE_REQUEST *pRequest, char *szName, int cbName);
typedef int (*FLASHCACHE_LOAD_FN)(const char *szCacheDevice, const char *szUnderDevice, char *szName, int cbName);
typedef int (*FLASHCACHE_UNLOAD_FN)(const char *szDevice);
typedef int (*FLASHCACHE_DESTROY_FN)(const char *szCacheName);
/* 1 and a new record when found, 0 when not. */
typedef int (*FLASHCACHE_STAT_GET_FN)(const FLASHCACHE_QUERY *pQuery, FLASHCACHE_STAT **ppStat);
typedef void (*FLASHCACHE_STAT_FREE_FN)(FLASHCACHE_STAT *pStat);
typedef int (*FLASHCACHE_CONFIG_GET_FN)(int reserved, FLASHCACHE_CONFIG **ppConfig);
typedef int (*FLASHCACHE_CONFIG_SET_FN)(const FLASHCACHE_CONFIG *pConfig);
typedef int (*FLASHCACHE_CONFIG_DELETE_FN)(const FLASHCACHE_QUERY *pQuery);
typedef void (*FLASHCACHE_CONFIG_FREE_FN)(FLASHCACHE_CONFIG *pConfig);
/* 1 and the matching configuration of the chain, 0 when none matches. */
typedef int (*FLASHCACHE_CONF_SEARCH_FN)(const FLASHCACHE_QUERY *pQuery, FLASHCACHE_CONFIG *pConfig,
                                         FLASHCACHE_CONFIG **ppFound);
typedef int (*FLASHCACHE_SYSCTL_SET_FN)(int setting, int value, const char *szCacheName, const char *szDevice);
typedef uint64_t (*FLASHCACHE_CACHE_SIZE_GET_FN)(int reserved);
typedef uint64_t (*FLASHCACHE_COUNT_BY_MEM_FN)(uint64_t memBytes, int blockSize);

#ifdef VELM_APPLIANCE_LAYOUT
/* The library was built for the appliance with these layouts. */
VELM_LAYOUT_ASSERT(sizeof(FLASHCACHE_QUERY) == 20);
VELM_LAYOUT_ASSERT(offsetof(FLASHCACHE_QUERY, szKey) == 12);
VELM_LAYOUT_ASSERT(offsetof(FLASHCACHE_QUERY, szReference) == 16);
VELM_LAYOUT_ASSERT(sizeof(FLASHCACHE_CREATE_REQUEST) == 40);
VELM_LAYOUT_ASSERT(offsetof(FLASHCACHE_CREATE_REQUEST, szUnderDevice) == 4);
VELM_LAYOUT_ASSERT(offsetof(FLASHCACHE_CREATE_REQUEST, sizeKiB) == 16);
VELM_LAYOUT_ASSERT(offsetof(FLASHCACHE_CREATE_REQUEST, mode) == 24);
VELM_LAYOUT_ASSERT(offsetof(FLASHCACHE_CREATE_REQUEST, words) == 28);
#endif

/* ---- cache spaces ---- */

/* Free-name kind of VELMSpacePathUnusedGet: "ssd_%d" from 1. */
#define SPACE_NAME_SSD 6

typedef struct {
    uint32_t total;   /* KiB */
    uint32_t free;
    uint32_t buffers;
    uint32_t cached;
} SYSTEM_MEM_INFO;

typedef struct {
    char *szSpacePath;
    char *szSpaceDevice;
    char *szCacheDevice;
} SSD_CACHE_QUERY;

/* The entry point `szSymbol`; *ppHandle 0 opens the library first. NULL
 * with 0x0D00, 0x0900 (not opened) or 0x8000 (no such symbol; a library
 * opened by this call is closed again). */
void *VELMSpaceInternalDlSym(void **ppHandle, const char *szPath, const char *szSymbol);
void VELMSpaceInternalDlClose(void *pHandle);
int VELMSystemMemInfoGet(SYSTEM_MEM_INFO *pInfo);
/* 0 with flag 1 and the size in bytes when a cache of at least the minimum
 * fits, 0 with flag 0 and size 0 when none does; -1 on failure. */
int VELMSpaceSsdCacheSizeEvaluate(uint64_t *pSize, int32_t *pFlag);
int VELMSpaceSsdCacheInfoGet(const SSD_CACHE_QUERY *pQuery, SPACE_INFO **ppList);
int VELMSpaceSsdCacheDiskInit(const VLIBCSzList *pDisks, VLIBCSzList **ppList);
int VELMSpaceCacheInfoDelete(const SPACE_INFO *pSpace);
int VELMSpaceSsdCacheDelete(const char *szDevice);

#ifdef __cplusplus
}
#endif

#endif
