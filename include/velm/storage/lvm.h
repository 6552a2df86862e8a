/* LVM: volume groups, physical and logical volumes through the LVM tools. */
#ifndef VELM_STORAGE_LVM_H
#define VELM_STORAGE_LVM_H

#include <stdint.h>

#include "velm/core/strlist.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One logical volume; lists are singly linked and end with NULL. */
typedef struct _LVM_LV_INFO {
    char szName[128];
    char szPath[257];          /* group path '/' volume name */
    char szUuid[256];
    char szDmPath[269];        /* "/dev/mapper/<group>-<volume>" */
    char szReference[1024];
    uint32_t kind;
    uint64_t size;             /* bytes */
    struct _LVM_LV_INFO *pNext;
} LVM_LV_INFO;

/* The volume group of a space; reference-counted (a new record has 0). */
typedef struct {
    uint32_t refCount;
    char szName[64];           /* "vg1" */
    char szPath[128];          /* "/dev/vg1" */
    char szUuid[256];
    int designedPvCount;
    uint64_t totalSize;        /* bytes */
    uint64_t freeSize;
    uint64_t extentSize;
    int isNormal;              /* 1 normal, 0 crashed */
    VLIBCSzList *pPvList;      /* physical-volume paths */
    LVM_LV_INFO *pLvList;
} LVM_VG_INFO;

/* A volume group as vgs reports it. */
typedef struct {
    char szName[64];
    char szPath[128];          /* "/dev/<name>" */
    char szUuid[256];
    uint64_t size;             /* bytes */
    uint64_t freeSize;
    uint64_t extentSize;
    VLIBCSzList *pPvList;      /* device paths */
    LVM_LV_INFO *pLvList;
} LVM_VG_SB;

typedef struct _LVM_VG_SB_LIST {
    LVM_VG_SB *pVg;
    struct _LVM_VG_SB_LIST *pNext;
} LVM_VG_SB_LIST;

/* A physical volume as pvs reports it. */
typedef struct {
    char szPvName[128];
    char szVgPath[128];        /* "/dev/<group>", empty unless the group is "vg..." */
    char szVgUuid[256];
    int pvCount;               /* physical volumes of its group */
} LVM_PV_SB;

typedef struct _LVM_PV_SB_LIST {
    LVM_PV_SB *pPv;
    struct _LVM_PV_SB_LIST *pNext;
} LVM_PV_SB_LIST;

/* Search key: a group uuid, else a physical-volume path (either may be NULL). */
typedef struct {
    const char *szVgUuid;
    const char *szPvPath;
} LVM_VG_SB_KEY;

/* A parsed "/dev/vg<N>" or "/dev/vg<N>/<volume>". */
typedef struct {
    int vgNum;
    char szVgPath[128];
    char szVgName[64];
    char szLvName[257];        /* empty for a bare group path */
} LVM_PATH_INFO;

/* Records. */
/* A new group record with an empty volume list, or NULL. */
LVM_VG_INFO *VELMLvmVgInfoAlloc(void);
/* Drops one reference; the last frees the lists and the record. */
void VELMLvmVgInfoFree(LVM_VG_INFO *pVgInfo);
/* Logical-volume lists: a zeroed record or NULL; push appends (0 or -1);
 * free frees the whole list; dup copies it, or NULL (nothing left behind). */
LVM_LV_INFO *VELMLvmLvInfoAlloc(void);
int VELMLvmLvInfoPush(LVM_LV_INFO **ppList, LVM_LV_INFO *pLvInfo);
void VELMLvmLvInfoFree(LVM_LV_INFO *pList);
LVM_LV_INFO *VELMLvmLvInfoDup(const LVM_LV_INFO *pList);
/* A new group record with an empty volume list, or NULL; the frees take
 * NULL and free the lists with their records. */
LVM_VG_SB *VELMLvmVgSbAlloc(void);
void VELMLvmVgSbFree(LVM_VG_SB *pVgSb);
void VELMLvmVgSbListFree(LVM_VG_SB_LIST *pList);
/* Pushes the record at the head: 0 or -1; the free frees nodes and records. */
int VELMLvmPvSbListPush(LVM_PV_SB_LIST **ppList, LVM_PV_SB *pPvSb);
void VELMLvmPvSbListFree(LVM_PV_SB_LIST *pList);

/* Queries. */
/* 1 when the model uses LVM (RAID models), else 0. */
int VELMLvmIsSupported(void);
/* The groups found: their number (0 on models without LVM), or -1. */
int VELMLvmVgSbEnum(LVM_VG_SB_LIST **ppList);
/* A group's physical-volume paths, or its logical volumes: 0 or -1. */
int VELMLvmVgSbEnumPv(const char *szVgPath, VLIBCSzList **ppPvList);
int VELMLvmVgSbEnumLv(const char *szVgPath, LVM_LV_INFO **ppLvList);
/* 1 and the matching record (owned by the list), 0 none, -1 bad arguments. */
int VELMLvmVgSbListSearch(LVM_VG_SB_LIST *pList, const LVM_VG_SB_KEY *pKey, LVM_VG_SB **ppFound);
/* The physical volumes found: their number, or -1. */
int VELMLvmPvSbEnum(LVM_PV_SB_LIST **ppList);
/* Parses one "pvs" line into *pPvSb: 0 or -1. */
int VELMLvmPvParseLine(const char *szLine, LVM_PV_SB *pPvSb);
/* The logical volume's UUID into szBuf: 0 or -1. */
int VELMLvmLvUuidGet(const char *szLvPath, char *szBuf, int cbBuf);
/* "/dev/<group>/<volume>" of the volume on the physical volume: 0, or -1
 * when there is none. */
int VELMLvmGetLvpath(const char *szPvPath, char *szBuf, int cbBuf);
/* Parses "/dev/vgN" or "/dev/vgN/<volume>": 0 or -1. */
int VELMLvmPathParse(const char *szPath, LVM_PATH_INFO *pInfo);

/* Changes through the LVM tools: 0 when the tool succeeded, else -1 (what
 * the tool did stays; nothing is undone). */
int VELMLvmPvscan(void);
int VELMLvmPvCreate(const char *szDevice);
int VELMLvmPvRemove(const char *szDevice);
int VELMLvmVgExpand(const char *szVgPath, const char *szDevice);
int VELMLvmVgRemove(const char *szVgPath);
int VELMLvmVgActivate(const char *szVg);
int VELMLvmVgDeactivate(const char *szVg);
/* ullSizeMB 0 takes all the group's free space. */
int VELMLvmLvExpand(const char *szVgPath, const char *szLvName, uint64_t ullSizeMB);
int VELMLvmLvRemove(const char *szVgPath, const char *szLvName);
/* Removes the group, each listed physical volume and the group's devices,
 * going on past failures (logged): 0, or -1 for a null path. */
int VELMLvmRemove(const char *szVgPath, const VLIBCSzList *pPvList);
/* Unmounts and removes what LVM holds on the physical volume (snapshots,
 * volume, group, the volume itself), going on past failures: 0 (also when it
 * holds nothing), -1 for bad input or an unreadable mount table. */
int VELMLvmRmLvpath(const char *szPvPath);
/* Removes every group and physical volume on a data disk, pass after pass:
 * 0 when a pass finds none left, -1 when listing fails. */
int VELMLvmDataPvRemoveAll(void);
/* Removes the group's device-mapper entries and its device directory. */
void VELMLvmRemoveDev(const char *szVgPath);

#ifdef __cplusplus
}
#endif

#endif
