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
RAID_INFO *VELMRaidInfoAlloc(void);
void VELMRaidInfoFree(RAID_INFO *pInfo);
int VELMRaidInfoGet(const char *szPath, RAID_INFO **ppInfo);
RAID_INFO *VELMRaidInfoDup(const RAID_INFO *pInfo);
int VELMRaidInfoEnum(RAID_LIST **ppList);
int VELMRaidPathEnum(VLIBCSzList **ppList);
int VELMRaidIsDetected(const char *szPath);
int VELMRaidCheckActive(const char *szPath);
int VELMRaidListPush(RAID_LIST **ppList, RAID_INFO *pInfo);
void VELMRaidListFree(RAID_LIST *pList);
int VELMRaidListCount(const RAID_LIST *pList);
int VELMRaidListSearch(RAID_LIST *pList, const RAID_SEARCH *pSearch, RAID_INFO **ppFound);
int VELMRaidDiskListGet(const char *szPath, RAID_DISK **ppList);
int VELMRaidDiskCreate(const char *szDir, RAID_DISK **ppDisk);
RAID_DISK *VELMRaidDiskListAlloc(void);
int VELMRaidDiskListPush(RAID_DISK **ppList, RAID_DISK *pDisk);
void VELMRaidDiskListFree(RAID_DISK *pList);
int VELMRaidDiskListSearch(RAID_DISK *pList, const char *szDiskPath, RAID_DISK **ppFound);
int VELMRaidDiskCount(const RAID_DISK *pList, int stateMask);
int VELMRaidDecideStatus(const RAID_ARRAY_INFO *pArray, const RAID_DISK *pList, int *pStatus);
int VELMRaidParityDiskCount(int level, int diskCount);
int VELMRaidIoctlInfo(int fd, RAID_ARRAY_INFO *pArray);
int VELMRaidIoctlSize(int fd, uint64_t *pSize);
int VELMRaidIoctlStatus(int fd, int *pStatus);
int VELMRaidRebuildStatusGet(int fd, RAID_SYNC_STATUS *pSync);
int VELMRaidRebuildProgressCaculate(const VLIBCSzList *pPaths, uint64_t *pDone, uint64_t *pTotal);
int VELMRaidRebuildWait(const char *szPath, int statusMask);
uint64_t VELMRaidReservedSizeGet(void);

/* Operations. */
int VELMRaidCreate(const RAID_CREATE_REQUEST *pReq);
int VELMRaidAdd(const char *szArray, const char *szDevice);
int VELMRaidDevCountChange(const char *szArray, int diskCount);
int VELMRaidAssemble(const RAID_ASSEMBLE_REQUEST *pReq);
int VELMRaidAssembleByInfo(const RAID_INFO *pInfo);
int VELMRaidRemoveDisk(const char *szArray, const char *szDevice, int failFirst);
int VELMRaidStop(const char *szArray);
int VELMRaidRemove(RAID_INFO *pInfo);
int VELMRaidCleanSuperblock(const RAID_INFO *pInfo, const char *szUuid);
int VELMRaidBadSectorRemap(const char *szArray, int on);
int VELMRaidSuperblockGet(const char *szDevice, RAID_SUPERBLOCK *pSb);
int VELMRaidUuidGet(const char *szArray, char *szUuid, int cbUuid);
int VELMRaidIsDiskBelongTo(RAID_INFO *pInfo, int partNo, const char *szDisk);
int VELMRaidDiskIsUsedByRaid(const char *szDisk, int *pMdNum);
int VELMRaidGenDataScrubbingFilePath(const char *szPath, char *szBuf, int cbBuf);
int VELMRaidRemoveDataScrubbing(const char *szPath);
int VELMRaidSystemGet(RAID_SYSTEM *pSystem);
void VELMRaidSystemFree(RAID_SYSTEM *pSystem);
int VELMRaidSystemAdd(const char *szDisk);
int VELMRaidSystemDiskStatusDetailGet(const RAID_SYSTEM *pSystem, const char *szDisk,
                                      int *pRootState, int *pSwapState);
int VELMRaidSystemDiskStatusGet(const RAID_SYSTEM *pSystem, const char *szDisk, int *pStatus);

#ifdef __cplusplus
}
#endif

#endif
