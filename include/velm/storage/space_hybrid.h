/* Growing and repairing spaces: the feasibility checks that tell whether an
 * array or a space can take a task and with how many disks, and the hybrid
 * RAID actions planned from a partition plan and carried out. */
#ifndef VELM_STORAGE_SPACE_HYBRID_H
#define VELM_STORAGE_SPACE_HYBRID_H

#include <stdint.h>

#include "velm/core/strlist.h"
#include "velm/storage/raid.h"
#include "velm/storage/space.h"
#include "velm/storage/space_plan.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Task codes. */
#define SPACE_TASK_CREATE_RAID   1  /* create a new array and add it to the space */
#define SPACE_TASK_3             3
#define SPACE_TASK_REPAIR        4  /* add a disk to a degraded array */
#define SPACE_TASK_EXPAND        5  /* add disks and grow the slot count */
#define SPACE_TASK_6             6
#define SPACE_TASK_BASIC_TO_RAID1 7
#define SPACE_TASK_RAID1_TO_RAID5 8
#define SPACE_TASK_9             9
#define SPACE_TASK_10            10
#define SPACE_TASK_11            11
#define SPACE_TASK_21            21

/* No practical limit on a disk count. */
#define SPACE_DISK_COUNT_ANY 9999

typedef struct {
    int32_t maxDisks;    /* 9999 or -1: no practical limit */
    int32_t minDisks;    /* -1: no minimum */
    uint64_t minSize;    /* bytes, 0: any size */
} SPACE_DISK_LIMIT;

typedef struct {
    int32_t wholeSpace;  /* the group serves the whole space */
    char szRaidPath[64]; /* else the array it repairs */
} SPACE_DISK_TARGET;

typedef struct _SPACE_DISK_GROUP {
    VLIBCSzList *pDisks;
    SPACE_DISK_TARGET *pTarget;
    struct _SPACE_DISK_GROUP *pNext;
} SPACE_DISK_GROUP;

/* Progress stages. */
#define SPACE_STAGE_STARTED      4
#define SPACE_STAGE_ARRAYS_DONE  5
#define SPACE_STAGE_VOLUME_HOLD  8
#define SPACE_STAGE_VOLUME_FREE  9
#define SPACE_STAGE_LOCKING      10
#define SPACE_STAGE_CONVERTED    11

typedef struct {
    int32_t stage;
    VLIBCSzList *pArrays; /* may be NULL */
    SPACE_INFO *pSpace;   /* may be NULL */
} SPACE_PROGRESS;

typedef void (*SPACE_PROGRESS_CALLBACK)(SPACE_PROGRESS *pProgress);

typedef struct {
    SPACE_INFO *pSpace;
    VLIBCSzList *pDisks;         /* the new disks */
    SPACE_DISK_GROUP *pGroups;   /* used instead of pDisks when present */
    SPACE_PROGRESS_CALLBACK progress;
} SPACE_ACTION_REQUEST;

typedef struct _SPACE_RAID_ACTION {
    char szRaidPath[64];
    int32_t level;               /* RAID_LEVEL_* the array has or gets */
    int32_t task;                /* SPACE_TASK_* */
    VLIBCSzList *pPartitions;
    uint64_t size;               /* sectors, from the plan entry */
    struct _SPACE_RAID_ACTION *pNext;
} SPACE_RAID_ACTION;

typedef struct {
    SPACE_INFO *pSpace;
    RAID_INFO *pRaid;
    RAID_DISK *pMembers;
    char *szNewPartition;
    SPACE_PROGRESS_CALLBACK progress;
} SPACE_RAID1_TO_5;

typedef struct {
    SPACE_INFO *pSpace;
    const char *szRaidPath;      /* only this array, or NULL */
    int32_t layout;              /* partition layout version */
} SPACE_MIN_SIZE_QUERY;

/* ---- feasibility ---- */
int VELMSpaceIsRaidCanDo(int task, const RAID_INFO *pRaid, SPACE_DISK_LIMIT *pLimit);
int VELMSpaceRaidDiskLimitGet(int level, SPACE_DISK_LIMIT *pLimit);
int VELMSpaceCanDo(int task, const SPACE_INFO *pSpace, SPACE_DISK_LIMIT *pLimit);
int VELMSpaceDiskCheckLimit(const VLIBCSzList *pDisks, const SPACE_DISK_LIMIT *pLimit);
int VELMSpaceDiskIsInUse(const VLIBCSzList *pDisks);
int VELMSpaceDiskIsSizeEnoughForAction(int task, const SPACE_INFO *pSpace, const VLIBCSzList *pDisks);
int VELMSpaceMinimalDiskSizeGet(const SPACE_MIN_SIZE_QUERY *pQuery, uint64_t *pSize);
int VELMSpaceActionCheck(int task, const SPACE_ACTION_REQUEST *pRequest);
int VELMSpaceRepairCheck(int task, const SPACE_ACTION_REQUEST *pRequest);
int VELMSpaceExpandCheck(int task, const SPACE_ACTION_REQUEST *pRequest);

/* ---- hybrid RAID actions ---- */
SPACE_RAID_ACTION *VELMSpaceRaidActionAlloc(void);
int VELMSpaceRaidActionPush(SPACE_RAID_ACTION **ppList, SPACE_RAID_ACTION *pAction);
void VELMSpaceRaidActionFree(SPACE_RAID_ACTION *pList);
int VELMSpaceRaidActionDecide(int task, const SPACE_INFO *pSpace, SPACE_PARTITION *pPlan, SPACE_RAID_ACTION **ppActions);
int VELMSpaceRaidActionExecute(const SPACE_ACTION_REQUEST *pRequest, SPACE_PARTITION *pPlan);
int VELMSpaceMigrateRaid1To5(const SPACE_RAID1_TO_5 *pRequest);
int VELMSpaceRaidAddDisk(const SPACE_ACTION_REQUEST *pRequest, const char *szRaidPath, const VLIBCSzList *pPartitions);
int VELMSpaceExpandByCreateRaid(SPACE_INFO *pSpace, const char *szRaidPath, int level, const VLIBCSzList *pPartitions);
void VELMSpaceExpandBlockSet(const char *szSpaceDevice, const char *szRaidPath, const VLIBCSzList *pPartitions);
void VELMSpaceProgressNotify(const SPACE_ACTION_REQUEST *pRequest, int stage, const char *szPath);
void SpaceProgressCallPair(const SPACE_ACTION_REQUEST *pRequest, int stage, VLIBCSzList *pArrays);

#ifdef __cplusplus
}
#endif

#endif
