/* Data-partition planning and disk preparation: which data partitions the
 * disks of a new or growing space get (sizes in 512-byte sectors), and
 * making them, system partitions first. */
#ifndef VELM_STORAGE_SPACE_PLAN_H
#define VELM_STORAGE_SPACE_PLAN_H

#include <stdint.h>

#include "velm/core/strlist.h"
#include "velm/storage/raid.h"
#include "velm/storage/space.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Partition types of a plan. */
#define SPACE_PART_TYPE_PRIMARY 1 /* one data partition 3 per disk */
#define SPACE_PART_TYPE_LOGICAL 2 /* logical partitions from 5 up (hybrid RAID) */
#define SPACE_PART_TYPE_DISK    3 /* the whole disk */

/* The partition number of a whole-disk entry. */
#define SPACE_PART_WHOLE_DISK (-1)

/* Logical partitions are numbered up to this one; a plan never goes beyond. */
#define SPACE_PART_LOGICAL_MAX 15

/* One plan entry. */
typedef struct _SPACE_PARTITION {
    int32_t partNo;       /* SPACE_PART_WHOLE_DISK for the whole disk */
    uint64_t size;        /* sectors */
    VLIBCSzList *pDisks;  /* whole-disk paths */
    struct _SPACE_PARTITION *pNext;
} SPACE_PARTITION;

/* The size record of one disk (sectors). */
typedef struct {
    char szName[32];
    uint64_t diskSize;
    uint64_t alignedSize; /* less its remainder modulo 32 */
    uint64_t unallocSize; /* less the reserved area too; lowered by the planners */
} SPACE_DISK_SIZE;

/* One existing data partition of a space (sectors). */
typedef struct {
    int32_t partNo;
    uint64_t start;
    uint64_t end;         /* start + size - 1 */
    uint64_t size;
} SPACE_PART_EXTENT;

/* The request of planning and disk preparation. */
typedef struct {
    int32_t redundancy;   /* 1 or 2, for hybrid RAID */
    int32_t deviceKind;   /* SPACE_DEVICE_* */
    VLIBCSzList *pDisks;  /* the new disks */
    int32_t ownLayout;    /* 1: the disks' common partition layout, 0: the system's */
    SPACE_INFO *pSpace;   /* the space being grown, NULL for a new one */
    RAID_INFO *pRaid;     /* may be NULL; its number decides device kind 5 */
    int32_t *pLevel;      /* RAID_LEVEL_* to build */
} SPACE_DISK_INIT;

/* Flags of VELMSpaceDiskReservedSizeGet. */
#define SPACE_RESERVED_GAP    0x1 /* the gap before each logical partition */
#define SPACE_RESERVED_LAYOUT 0x2 /* the reserved area of the partition layout */
#define SPACE_RESERVED_ALIGN  0x4 /* the size's remainder modulo 32 */

typedef struct {
    int32_t flags;
    uint64_t size;        /* for SPACE_RESERVED_ALIGN */
    const int *pLayout;   /* layout version, NULL: the system's */
} SPACE_RESERVED_QUERY;

SPACE_PARTITION *VELMSpacePartitionListAlloc(void);
int VELMSpacePartitionListPush(SPACE_PARTITION **ppList, SPACE_PARTITION *pEntry);
void VELMSpacePartitionListFree(SPACE_PARTITION *pList);

/* The plan for the request: 0, or -1 (nothing handed out). */
int VELMSpaceDiskDataPartitionPlan(const SPACE_DISK_INIT *pInit, SPACE_PARTITION **ppPlan, int32_t *pType);
int VELMSpaceDiskDataPartitionTypeGet(int deviceKind, const RAID_INFO *pRaid, int32_t *pType);
/* Reserved sectors, 0 on failure. */
uint64_t VELMSpaceDiskReservedSizeGet(const SPACE_RESERVED_QUERY *pQuery);
/* A new array (free with free()) of one record per disk: the count, or -1
 * (*ppSizes must be NULL on entry). */
int VELMSpaceDiskSizeEnum(const VLIBCSzList *pDisks, const int *pLayout, SPACE_DISK_SIZE **ppSizes);
/* A new array (free with free()) of the space's data partitions in
 * ascending number, one per array: the count, or -1. */
int VELMSpaceDiskDataPartitionLayoutGet(const SPACE_INFO *pSpace, SPACE_PART_EXTENT **ppExtents);
/* Appends every planned partition device (the disk for a whole-disk entry). */
int VELMSpacePartitionDump2List(const SPACE_PARTITION *pPlan, VLIBCSzList **ppList);

/* ---- disk preparation ---- */
int VELMSpaceDiskInitByType(const SPACE_INFO *pSpace, VLIBCSzList *pDisks, RAID_INFO *pRaid, VLIBCSzList **ppList);
int VELMSpaceDiskInit(const SPACE_DISK_INIT *pInit, VLIBCSzList **ppList, SPACE_PARTITION **ppPlan);
int VELMSpaceDiskSysPartitionCreateJoin(const VLIBCSzList *pDisks);
int VELMSpaceDiskDataPartitionClean(const SPACE_PARTITION *pPlan);
int VELMSpaceDiskDataPartitionCreate(int type, const SPACE_PARTITION *pPlan);

#ifdef __cplusplus
}
#endif

#endif
