/* md RAID arrays: records, queries and operations. */
#ifndef VELM_STORAGE_RAID_H
#define VELM_STORAGE_RAID_H

#include <stdint.h>
#include <sys/ioctl.h>
#include <linux/major.h>
#include <linux/raid/md_u.h>

#include "velm/core/layout.h"
#include "velm/core/strlist.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Level flags. */
#define RAID_LEVEL_RAID0  1
#define RAID_LEVEL_RAID1  2
#define RAID_LEVEL_RAID5  4
#define RAID_LEVEL_RAID6  8
#define RAID_LEVEL_RAID10 16
#define RAID_LEVEL_LINEAR 32

/* Array status values. */
#define RAID_STATUS_NORMAL   1
#define RAID_STATUS_DEGRADED 2
#define RAID_STATUS_CRASHED  4

/* Member states (bit values); RAID_DISK_NONE means "not a member". */
#define RAID_DISK_IN_SYNC    1
#define RAID_DISK_FAULTY     2
#define RAID_DISK_ERROR      4
#define RAID_DISK_REBUILDING 8
#define RAID_DISK_SPARE      16
#define RAID_DISK_NONE       32

/* Sync states. */
#define RAID_SYNC_NONE    0
#define RAID_SYNC_RUNNING 1
#define RAID_SYNC_PENDING 2

/* The maker's read-only md requests: array status (0 normal, 1 degraded,
 * 2 crashed) and sync status (three counts). */
#define VELM_MD_GET_RAID_STATUS _IOR(MD_MAJOR, 0x61, int)
#define VELM_MD_GET_SYNC_STATUS _IOR(MD_MAJOR, 0x60, unsigned long long[3])

typedef mdu_array_info_t RAID_ARRAY_INFO;

#ifdef VELM_APPLIANCE_LAYOUT /* the md driver's numbers and record */
VELM_LAYOUT_ASSERT(VELM_MD_GET_RAID_STATUS == 0x40040961U);
VELM_LAYOUT_ASSERT(VELM_MD_GET_SYNC_STATUS == 0x40180960U);
VELM_LAYOUT_ASSERT(GET_ARRAY_INFO == 0x40480911U);
VELM_LAYOUT_ASSERT(sizeof(RAID_ARRAY_INFO) == 72);
#endif

typedef struct {
    uint32_t state;
    uint64_t done;
    uint64_t total;
} RAID_SYNC_STATUS;

typedef struct _RAID_DISK {
    char szName[128];          /* "/dev/sda5" */
    int state;                 /* RAID_DISK_* bit */
    int slot;                  /* -1 for none */
    struct _RAID_DISK *pNext;
} RAID_DISK;

typedef struct _RAID_INFO {
    int mdNum;
    char szPath[128];
    char szUuid[64];
    int level;                 /* RAID_LEVEL_* flag, 0 for another level */
    int metaMajor;
    int metaMinor;
    int status;                /* RAID_STATUS_* */
    RAID_SYNC_STATUS sync;
    uint64_t devSize;          /* bytes */
    uint64_t usedDevSize;      /* bytes per member; 0 for raid0 and linear */
    int raidDisks;
    int activeDisks;
    int spareDisks;
    RAID_DISK *pDisks;
} RAID_INFO;

typedef struct _RAID_LIST {
    RAID_INFO *pInfo;
    struct _RAID_LIST *pNext;
    int refCount;              /* share count, kept on the head only */
} RAID_LIST;

#define RAID_SEARCH_ARRAY_PATH 1
#define RAID_SEARCH_MEMBER_DISK 2

typedef struct {
    char *szPath;
    int *pStatus;
    int *pPartNo;
    int pathMode;              /* RAID_SEARCH_* */
} RAID_SEARCH;

typedef struct {
    char *szDevice;
    int *pMetaVersion;         /* {major, minor}, or null for 1.2 */
    int level;
    int spares;
    int raidDevices;
    uint64_t size;             /* bytes per member, 0 lets the tool choose */
    VLIBCSzList *pMembers;
    int resync;
} RAID_CREATE_REQUEST;

typedef struct {
    char *szDevice;
    char *szUuid;
    int reserved;
    int force;
    VLIBCSzList *pMembers;
} RAID_ASSEMBLE_REQUEST;

typedef struct {
    int metaMajor;
    int metaMinor;
    char szUuid[64];
    char szMdPath[64];
    int level;
    int raidDevices;
    int role;                  /* active slot, -1 for a spare */
    int events;
} RAID_SUPERBLOCK;

typedef struct {
    RAID_INFO *pRoot;          /* /dev/md0 */
    RAID_INFO *pSwap;          /* /dev/md1 */
} RAID_SYSTEM;

/* Records and queries. */
/* A new zeroed record, or NULL. */
RAID_INFO *VELMRaidInfoAlloc(void);
/* Frees the member list and the record (NULL allowed). */
void VELMRaidInfoFree(RAID_INFO *pInfo);
/* 1 and a new record of the running array, 0 when it is not running
 * (VELMERR_NO_DEVICE), -1 on failure. */
int VELMRaidInfoGet(const char *szPath, RAID_INFO **ppInfo);
/* A deep copy (record and members), or NULL. */
RAID_INFO *VELMRaidInfoDup(const RAID_INFO *pInfo);
/* Lists every running array: their number, or -1. */
int VELMRaidInfoEnum(RAID_LIST **ppList);
/* Pushes the "/dev/mdN" paths of the running arrays: 0 or -1. */
int VELMRaidPathEnum(VLIBCSzList **ppList);
/* 1 running, 0 not running, -1 failure. */
int VELMRaidIsDetected(const char *szPath);
/* 1 when the array's sysfs "array_state" begins with "clean", 0 when not, -1. */
int VELMRaidCheckActive(const char *szPath);
/* Appends the record (the list owns it then): 0 or -1. */
int VELMRaidListPush(RAID_LIST **ppList, RAID_INFO *pInfo);
/* Drops one share of the list; the last frees the nodes and records. */
void VELMRaidListFree(RAID_LIST *pList);
/* Nodes holding a record; -1 for a null list. */
int VELMRaidListCount(const RAID_LIST *pList);
/* 1 and the first match (still owned by the list), 0 none, -1 bad filter. */
int VELMRaidListSearch(RAID_LIST *pList, const RAID_SEARCH *pSearch, RAID_INFO **ppFound);
/* 0 and the array's member list from sysfs, or -1. */
int VELMRaidDiskListGet(const char *szPath, RAID_DISK **ppList);
/* 0 and one member record read from its sysfs directory, or -1. */
int VELMRaidDiskCreate(const char *szDir, RAID_DISK **ppDisk);
/* A new zeroed member record, or NULL. */
RAID_DISK *VELMRaidDiskListAlloc(void);
/* Pushes the record at the head: 0, or -1 for a null argument. */
int VELMRaidDiskListPush(RAID_DISK **ppList, RAID_DISK *pDisk);
/* Frees the whole member list. */
void VELMRaidDiskListFree(RAID_DISK *pList);
/* 1 and the member on the same whole disk, 0 none, -1 for a null path. */
int VELMRaidDiskListSearch(RAID_DISK *pList, const char *szDiskPath, RAID_DISK **ppFound);
/* Members whose state has a bit of the mask (0 for a null list). */
int VELMRaidDiskCount(const RAID_DISK *pList, int stateMask);
/* 0 and RAID_STATUS_NORMAL, _DEGRADED or _CRASHED; -1 on failure. */
int VELMRaidDecideStatus(const RAID_ARRAY_INFO *pArray, const RAID_DISK *pList, int *pStatus);
/* Disks' worth of redundancy of the level, or -1 for an unknown level. */
int VELMRaidParityDiskCount(int level, int diskCount);
/* The md driver's requests on an open array: 0, or -1 with
 * VELMERR_NO_DEVICE when the array is not running, else VELMERR_UNKNOWN.
 * Status is mapped to RAID_STATUS_*; size is in bytes. */
int VELMRaidIoctlInfo(int fd, RAID_ARRAY_INFO *pArray);
int VELMRaidIoctlSize(int fd, uint64_t *pSize);
int VELMRaidIoctlStatus(int fd, int *pStatus);
int VELMRaidRebuildStatusGet(int fd, RAID_SYNC_STATUS *pSync);
/* 0 and the summed sync progress of the arrays, or -1. */
int VELMRaidRebuildProgressCaculate(const VLIBCSzList *pPaths, uint64_t *pDone, uint64_t *pTotal);
/* Waits while the array syncs: 0 when it ended in a status of the mask
 * (0 accepts any), else -1. */
int VELMRaidRebuildWait(const char *szPath, int statusMask);
/* Bytes a member keeps beyond the array's used size: 65536. */
uint64_t VELMRaidReservedSizeGet(void);

/* Operations. */
/* The mdadm operations: 0 when the tool succeeded, -1 otherwise (bad
 * arguments, or the tool failed: the array is as mdadm left it; nothing
 * is undone). */
int VELMRaidCreate(const RAID_CREATE_REQUEST *pReq);
int VELMRaidAdd(const char *szArray, const char *szDevice);
int VELMRaidDevCountChange(const char *szArray, int diskCount);
int VELMRaidAssemble(const RAID_ASSEMBLE_REQUEST *pReq);
int VELMRaidAssembleByInfo(const RAID_INFO *pInfo);
int VELMRaidRemoveDisk(const char *szArray, const char *szDevice, int failFirst);
int VELMRaidStop(const char *szArray);
/* Stops the array (three tries) and wipes its members' superblocks:
 * 0 once stopped, -1 when it could not be stopped (nothing wiped). */
int VELMRaidRemove(RAID_INFO *pInfo);
/* Wipes the superblock of every disk partition of the array with that
 * UUID, stopping at the first failure. Always -1 (nothing reads it). */
int VELMRaidCleanSuperblock(const RAID_INFO *pInfo, const char *szUuid);
int VELMRaidBadSectorRemap(const char *szArray, int on);
/* 1 and the member's superblock, 0 when it has none, -1 failure. */
int VELMRaidSuperblockGet(const char *szDevice, RAID_SUPERBLOCK *pSb);
/* 1 and the UUID text, 0 when the array is not running, -1 failure. */
int VELMRaidUuidGet(const char *szArray, char *szUuid, int cbUuid);
/* 1 when a member is partition partNo (< 1: the first member's) of the disk, else 0. */
int VELMRaidIsDiskBelongTo(RAID_INFO *pInfo, int partNo, const char *szDisk);
/* 1 and the md number when the disk's data partition is in an array,
 * 0 when not, -1 for a null disk. */
int VELMRaidDiskIsUsedByRaid(const char *szDisk, int *pMdNum);
/* The data-scrubbing marker of a volume or array into szBuf, and its
 * removal: 0 or -1. */
int VELMRaidGenDataScrubbingFilePath(const char *szPath, char *szBuf, int cbBuf);
int VELMRaidRemoveDataScrubbing(const char *szPath);
/* Records of /dev/md0 and /dev/md1: 0 or -1; free with VELMRaidSystemFree. */
int VELMRaidSystemGet(RAID_SYSTEM *pSystem);
/* Frees both records and clears the pair. */
void VELMRaidSystemFree(RAID_SYSTEM *pSystem);
/* Adds the disk's system partition to /dev/md0 and, when the disk is
 * assigned to swap, its swap partition to /dev/md1: 0 or -1 (after an added
 * system partition, the swap one may be missing). */
int VELMRaidSystemAdd(const char *szDisk);
/* 1 when the disk is a member of md0 or md1 (states of both), 0 of
 * neither, -1 failure. */
int VELMRaidSystemDiskStatusDetailGet(const RAID_SYSTEM *pSystem, const char *szDisk,
                                      int *pRootState, int *pSwapState);
/* 1 and RAID_DISK_IN_SYNC or _FAULTY, 0 and RAID_DISK_NONE, -1 failure. */
int VELMRaidSystemDiskStatusGet(const RAID_SYSTEM *pSystem, const char *szDisk, int *pStatus);

#ifdef __cplusplus
}
#endif

#endif
