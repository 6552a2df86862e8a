/* Storage spaces: the space record, the enumeration that builds it from the
 * space map and the building files, the space map file itself with its meta
 * status file, and the allocator of free space names. */
#ifndef VELM_STORAGE_SPACE_H
#define VELM_STORAGE_SPACE_H

#include <stdint.h>

#include "velm/core/layout.h"
#include "velm/core/strhash.h"
#include "velm/core/strlist.h"
#include "velm/storage/lvm.h"
#include "velm/storage/raid.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Space types, bit values so that a filter can hold a mask. */
#define SPACE_TYPE_VOLUME    1
#define SPACE_TYPE_ISCSI     2
#define SPACE_TYPE_POOL      4
#define SPACE_TYPE_SSD_CACHE 8
#define SPACE_TYPE_UNUSED    16

/* Device kinds. */
#define SPACE_DEVICE_HYBRID  1 /* a member of one of its arrays is a fifth partition */
#define SPACE_DEVICE_NORMAL  2
#define SPACE_DEVICE_DISK    3 /* a bare disk */
#define SPACE_DEVICE_LARGE   4 /* only arrays numbered 101 and above */
#define SPACE_DEVICE_MIXED   5 /* arrays below and from 101 */
#define SPACE_DEVICE_MULTI   6 /* a group over several arrays, one with a member on a third partition */

/* Status flags. */
#define SPACE_FLAG_CRASHED     0x1
#define SPACE_FLAG_DEGRADED    0x2
#define SPACE_FLAG_VG_ABNORMAL 0x4
#define SPACE_FLAG_BUILDING    0x8

/* Status states. */
#define SPACE_STATE_IDLE     1
#define SPACE_STATE_SYNCING  2
#define SPACE_STATE_BUILDING 3

/* Progress kinds of the idle and syncing states. */
#define SPACE_TASK_RAID1_SYNC 12
#define SPACE_TASK_PARITY_SYNC 13
#define SPACE_TASK_NO_REDUNDANCY 14
#define SPACE_TASK_NONE 255

/* Container types (where the member disks sit). */
#define SPACE_CONTAINER_CROSS    1 /* internal bays and expansion units, or several units */
#define SPACE_CONTAINER_INTERNAL 2
#define SPACE_CONTAINER_EBOX     4

/* The files of the space map. */
#define SPACE_TMP_FOLDER       "/tmp/space"
#define SPACE_MAPPING_FILE     "/tmp/space/space_mapping.xml"
#define SPACE_META_STATUS_FILE "/tmp/space/space_meta.status"
#define SPACE_HISTORY_FOLDER   "/etc/space"

typedef struct {
    int32_t flags;  /* SPACE_FLAG_* */
    int32_t state;  /* SPACE_STATE_* */
    int32_t task;   /* progress kind, or the building file's build task */
    int32_t step;   /* the building file's step */
    uint64_t done;
    uint64_t total;
    int32_t pid;    /* the building process */
} SPACE_STATUS;

typedef struct _SPACE_INFO {
    char szDevice[128];
    char szPath[257];
    char szReference[128];
    char szOriginDevice[128];
    char szTopDevice[128];
    int32_t deviceKind;     /* SPACE_DEVICE_* */
    SPACE_STATUS status;
    int32_t containerType;  /* SPACE_CONTAINER_* */
    int32_t type;           /* SPACE_TYPE_* */
    int32_t redundancy;
    uint64_t size;          /* bytes */
    LVM_VG_INFO *pVg;       /* reference-counted, may be NULL */
    RAID_LIST *pRaidList;   /* shared through the list's share count, may be NULL */
    struct _SPACE_INFO *pNext;
} SPACE_INFO;

#ifdef VELM_APPLIANCE_LAYOUT /* passed to the high-availability library */
VELM_LAYOUT_ASSERT(offsetof(SPACE_STATUS, done) == 16);
VELM_LAYOUT_ASSERT(offsetof(SPACE_STATUS, pid) == 32);
VELM_LAYOUT_ASSERT(sizeof(SPACE_STATUS) == 40);
VELM_LAYOUT_ASSERT(offsetof(SPACE_INFO, szPath) == 128);
VELM_LAYOUT_ASSERT(offsetof(SPACE_INFO, szReference) == 385);
VELM_LAYOUT_ASSERT(offsetof(SPACE_INFO, szTopDevice) == 641);
VELM_LAYOUT_ASSERT(offsetof(SPACE_INFO, deviceKind) == 772);
VELM_LAYOUT_ASSERT(offsetof(SPACE_INFO, status) == 776);
VELM_LAYOUT_ASSERT(offsetof(SPACE_INFO, type) == 820);
VELM_LAYOUT_ASSERT(offsetof(SPACE_INFO, size) == 832);
VELM_LAYOUT_ASSERT(offsetof(SPACE_INFO, pNext) == 848);
VELM_LAYOUT_ASSERT(sizeof(SPACE_INFO) == 856);
#endif

/* The condition of an enumeration; a NULL field does not restrict. */
typedef struct {
    char *szPath;
    char *szDevice;
    char *szDisk;
    char *szVgPath;
    char *szVgUuid;
    char *szRaidPath;
    char *szReference;
    int32_t *pState;
    int32_t *pTypeMask;
} SPACE_FILTER;

/* One building file "/tmp/space/space_building_<pid>_<seq>". */
typedef struct _SPACE_BUILD_INFO {
    int32_t pid;
    int32_t seq;
    int32_t spaceType;
    int32_t deviceType;
    int32_t buildTask;
    int32_t step;
    char szPath[257];
    VLIBCSzList *pBuildingDevices;
    VLIBCSzList *pDisks;
    char szPoolPath[128];
    int32_t raidLevel;      /* RAID_LEVEL_* */
    int32_t isAddSpare;
    char szReuseSpaceId[128];
    struct _SPACE_BUILD_INFO *pNext;
    char szTargetSpacePath[257];
} SPACE_BUILD_INFO;

/* The description of one space in the meta status file. */
typedef struct _SPACE_META {
    char szReference[128];
    char szReuseSpaceId[128];
    char szDesc[512];
    struct _SPACE_META *pNext;
} SPACE_META;

typedef struct {
    char *szReference;
    char *szReuseSpaceId;
    char *szDesc;
} SPACE_META_FILTER;

/* Records. */
SPACE_INFO *VELMSpaceInfoAlloc(void);
void VELMSpaceInfoFree(SPACE_INFO *pList);
int VELMSpaceInfoPush(SPACE_INFO **ppList, SPACE_INFO *pSpace);
SPACE_INFO *VELMSpaceSplitFromList(SPACE_INFO **ppList, SPACE_INFO *pSpace);

/* Enumeration and queries. */
int VELMSpaceInfoEnum(const SPACE_FILTER *pFilter, SPACE_INFO **ppList);
int VELMSpaceInfoEnumByType(int typeMask, SPACE_INFO **ppList);
int VELMSpaceInfoGet(const char *szDevice, SPACE_INFO **ppList);
int VELMSpaceInfoSearch(SPACE_INFO *pList, const SPACE_FILTER *pFilter, SPACE_INFO **ppFound);
int VELMSpaceFilterMatch(const SPACE_FILTER *pFilter, const SPACE_INFO *pSpace);
int VELMSpaceIsBusy(const SPACE_INFO *pSpace);
char *VELMSpaceUuidGet(const SPACE_INFO *pSpace);
int VELMSpaceIsCrossEbox(const VLIBCSzList *pDisks);
int VELMSpaceDiskListContainerType(const VLIBCSzList *pDisks, int *pType, int *pInternalCount,
                                   int *pEboxCount);
int VELMSpaceDeviceSizeGet(const char *szDevice, uint64_t *pSize);

/* Building files. */
int VELMSpaceBuildFileGet(SPACE_BUILD_INFO **ppList);
SPACE_BUILD_INFO *VELMSpaceBuildFileObjectAlloc(void);
int VELMSpaceBuildInfoPush(SPACE_BUILD_INFO **ppList, SPACE_BUILD_INFO *pInfo);
void VELMSpaceBuildInfoFree(SPACE_BUILD_INFO *pList);

/* The space map. */
int VELMSpaceMapFileDump(void);
int VELMSpaceMapFileParse(const char *szFile, SPACE_INFO **ppList);
int VELMSpaceTmpFolderCreate(void);

/* The meta status file. */
SPACE_META *VELMSpaceMetaAlloc(void);
int VELMSpaceMetaPush(SPACE_META **ppList, SPACE_META *pMeta);
void VELMSpaceMetaFree(SPACE_META *pList);
int VELMSpaceMetaEnum(const SPACE_META_FILTER *pFilter, SPACE_META **ppList);
int VELMSpaceMetaGet(const char *szReference, SPACE_META **ppList);
int VELMSpaceMetaSearch(SPACE_META *pList, const SPACE_META_FILTER *pFilter, SPACE_META **ppFound);
int VELMSpaceMetaDump2file(const SPACE_META *pList);

/* Free names: kind 1 "/volume%d", 2 "/dev/md%d", 3 "/dev/vg%d" from 1,
 * 4 "/dev/vg%d" from 1000, 5 "reuse_%d". */
#define SPACE_NAME_VOLUME   1
#define SPACE_NAME_MD       2
#define SPACE_NAME_VG       3
#define SPACE_NAME_VG_LARGE 4
#define SPACE_NAME_REUSE    5
int VELMSpacePathUnusedGet(int kind, int count, VLIBCSzList **ppList);

#ifdef __cplusplus
}
#endif

#endif
