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
LVM_VG_INFO *VELMLvmVgInfoAlloc(void);
void VELMLvmVgInfoFree(LVM_VG_INFO *pVgInfo);
LVM_LV_INFO *VELMLvmLvInfoAlloc(void);
int VELMLvmLvInfoPush(LVM_LV_INFO **ppList, LVM_LV_INFO *pLvInfo);
void VELMLvmLvInfoFree(LVM_LV_INFO *pList);
LVM_LV_INFO *VELMLvmLvInfoDup(const LVM_LV_INFO *pList);
LVM_VG_SB *VELMLvmVgSbAlloc(void);
void VELMLvmVgSbFree(LVM_VG_SB *pVgSb);
void VELMLvmVgSbListFree(LVM_VG_SB_LIST *pList);
int VELMLvmPvSbListPush(LVM_PV_SB_LIST **ppList, LVM_PV_SB *pPvSb);
void VELMLvmPvSbListFree(LVM_PV_SB_LIST *pList);

/* Queries. */
int VELMLvmIsSupported(void);
int VELMLvmVgSbEnum(LVM_VG_SB_LIST **ppList);
int VELMLvmVgSbEnumPv(const char *szVgPath, VLIBCSzList **ppPvList);
int VELMLvmVgSbEnumLv(const char *szVgPath, LVM_LV_INFO **ppLvList);
int VELMLvmVgSbListSearch(LVM_VG_SB_LIST *pList, const LVM_VG_SB_KEY *pKey, LVM_VG_SB **ppFound);
int VELMLvmPvSbEnum(LVM_PV_SB_LIST **ppList);
int VELMLvmPvParseLine(const char *szLine, LVM_PV_SB *pPvSb);
int VELMLvmLvUuidGet(const char *szLvPath, char *szBuf, int cbBuf);
int VELMLvmGetLvpath(const char *szPvPath, char *szBuf, int cbBuf);
int VELMLvmPathParse(const char *szPath, LVM_PATH_INFO *pInfo);

/* Changes: 0 or -1. */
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
int VELMLvmRemove(const char *szVgPath, const VLIBCSzList *pPvList);
int VELMLvmRmLvpath(const char *szPvPath);
int VELMLvmDataPvRemoveAll(void);
void VELMLvmRemoveDev(const char *szVgPath);

#ifdef __cplusplus
}
#endif

#endif
