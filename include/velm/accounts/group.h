/* Group databases: key/value caches of "/etc/group" and "/etc/group_desc"
 * under "/tmp", keyed by upper-cased group names; member lists are cleaned
 * against the user databases while they are built. */
#ifndef VELM_ACCOUNTS_GROUP_H
#define VELM_ACCOUNTS_GROUP_H

#include "velm/core/bdb.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_GROUP_DB_NAME "/tmp/.db.group.name.4418"
#define VELM_GROUP_DB_ID   "/tmp/.db.group.id.4418"
#define VELM_GROUP_DB_DESC "/tmp/.db.group.desc.4418"

#define VELM_GROUP_CURRENT_GID_KEY "#CURRENT_GID" /* stored with its NUL */

#define VELMERR_GROUP_NOT_FOUND 0x1800

/* The three group databases, in this order. */
typedef struct {
    VLIBC_BDB *pdbName;
    VLIBC_BDB *pdbId;
    VLIBC_BDB *pdbDesc;
} VELM_GROUP_DB;

/* A handle on the group databases, rebuilt first when stale or damaged; NULL. */
VELM_GROUP_DB *VELMGroupDbOpen(void);
/* Closes the databases and frees the handle (NULL allowed); returns NULL. */
VELM_GROUP_DB *VELMGroupDbClose(VELM_GROUP_DB *pdbGroup);
/* Opens the files (with the suffix, when given) into a new handle: 0 or -1. */
int VELMGroupDbOpenFromFiles(VELM_GROUP_DB **ppdbGroup, int flags, const char *szSuffix);
/* 1 when the upper-cased name is a group; its stored spelling into szRealName. */
int VELMGroupDbCheckExist(VELM_GROUP_DB *pdbGroup, const char *szNameUpper, char *szRealName, int cbRealName);
/* Fills the open databases from "/etc/group": 0 or -1. */
int VELMGroupDbBuild(VELM_GROUP_DB *pdbGroup);
/* Rebuilds through temporary files renamed over the live ones: 0 or -1 (as
 * for the user databases, no live file is half-written). */
int VELMGroupDbRebuild(void);
/* Rebuilds and reopens when stale or damaged: 0 or -1. */
int VELMGroupDbCheckAndRebuild(VELM_GROUP_DB **ppdbGroup);
/* Records the source file's time: 0 or -1. */
int VELMGroupDbSyncTimeSet(VELM_GROUP_DB *pdbGroup);

#ifdef __cplusplus
}
#endif

#endif
