/* Mounted file systems: the mount table, statfs, on-disk signatures and the
 * progress files of a running resize or mkfs. */
#ifndef VELM_STORAGE_FS_H
#define VELM_STORAGE_FS_H

#include <stdint.h>

#include "velm/core/strlist.h"

#ifdef __cplusplus
extern "C" {
#endif

/* File-system type numbers; also the index of the type's mount-table name. */
typedef enum {
    VELM_FS_TYPE_VFAT = 0,
    VELM_FS_TYPE_EXT3 = 1,
    VELM_FS_TYPE_EXT4 = 2,
    VELM_FS_TYPE_BTRFS = 3,
    VELM_FS_TYPE_ZFS = 4,
    VELM_FS_TYPE_NTFS = 5,
    VELM_FS_TYPE_CIFS = 6,
    VELM_FS_TYPE_HFSPLUS = 7,
    VELM_FS_TYPE_ISO9660 = 8,
    VELM_FS_TYPE_UDF = 9,
    VELM_FS_TYPE_GLUSTERFS = 10,
    VELM_FS_TYPE_UBIFS = 11,
} VELM_FS_TYPE;

/* Answers of VELMFSIsInMountTable beside the type numbers. */
#define VELM_FS_NOT_MOUNT_POINT 13
#define VELM_FS_TYPE_NOT_IN_TABLE 14

/* One mounted file system. */
typedef struct {
    char path[256];     /* the mount point as asked */
    char device[256];   /* the mounted device */
    uint64_t availSize; /* bytes available to ordinary users */
    uint64_t totalSize; /* bytes in all */
    int readOnly;       /* 2 read-only, 1 read-write */
    int type;           /* VELM_FS_TYPE */
} FS_INFO;

/* Filter of VELMFSPathEnum. */
#define VELM_FS_PATH_RW 0x1
#define VELM_FS_PATH_RO 0x2
typedef struct {
    const char *szPrefix; /* keep mount points beginning with it; null: all */
    int flags;            /* VELM_FS_PATH_RW and/or VELM_FS_PATH_RO; 0: all */
} VELM_FS_PATH_FILTER;

int FSInfoGetAll(VLIBCSzList *pPaths, FS_INFO ***pppInfo);
int FSInfoGet(const char *szPath, FS_INFO **ppInfo);
void FSInfoFree(FS_INFO *pInfo);
int VELMFSPathEnum(const VELM_FS_PATH_FILTER *pFilter, VLIBCSzList **ppList);
uint64_t VELMGetFSAvailSize(const char *szPath);
int VELMGetFSType(const char *szPath, int bUseCwd);
int VELMFSIsInMountTable(const char *szDir);
int VELMFSDirIsMntPoint(const char *szDir);
int VELMFSTypeGetFromDisk(const char *szPath);
int VELMFSVolPathToDevPath(const char *szPath, char *szDev, int cbDev);
int VELMFSDevNameGet(const char *szDev, char *szBuf, int cbBuf);
int VELMFSExpandProgress(const char *szDev, float *pPercent);
int VELMFSMkfsStatusGet(const char *szDev, uint64_t *pDone, uint64_t *pTotal);

#ifdef __cplusplus
}
#endif

#endif
