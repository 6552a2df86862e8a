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

/* One record per listed mount point (NULL where nothing is mounted exactly
 * there) in a new array: the number filled, or -1 (array NULL). FSInfoGet
 * does it for one path; FSInfoFree frees a record or the array block. */
int FSInfoGetAll(VLIBCSzList *pPaths, FS_INFO ***pppInfo);
int FSInfoGet(const char *szPath, FS_INFO **ppInfo);
void FSInfoFree(FS_INFO *pInfo);
/* Pushes the mount points (aufs skipped) that pass the optional filter: 0 or -1. */
int VELMFSPathEnum(const VELM_FS_PATH_FILTER *pFilter, VLIBCSzList **ppList);
/* Bytes available to ordinary users on the path's file system; 0 on failure. */
uint64_t VELMGetFSAvailSize(const char *szPath);
/* The VELM_FS_TYPE of the path's file system (the working directory's when
 * the path is missing and bUseCwd is set), or -1. */
int VELMGetFSType(const char *szPath, int bUseCwd);
/* Index of the mount type of that exact mount point (0 to 11; 14 another
 * type), 13 when nothing is mounted there, -1 on error. */
int VELMFSIsInMountTable(const char *szDir);
/* 1 when the directory is a mount point, 0 when not, -1 on error. */
int VELMFSDirIsMntPoint(const char *szDir);
/* The VELM_FS_TYPE found in the device's signatures (device path or a path
 * on a volume), or -1 when none is recognised or the device cannot be read. */
int VELMFSTypeGetFromDisk(const char *szPath);
/* The device of a "/dev/" path (itself) or of the volume holding the path: 0 or -1. */
int VELMFSVolPathToDevPath(const char *szPath, char *szDev, int cbDev);
/* A device's short name for file names ("/dev/vg1/lv" -> "vg1.lv"): 0 or -1. */
int VELMFSDevNameGet(const char *szDev, char *szBuf, int cbBuf);
/* Percent of the running resize: 0, or -1 with 0% once resize2fs has not
 * been seen for five seconds. */
int VELMFSExpandProgress(const char *szDev, float *pPercent);
/* Done and total of the running file-system creation: 0 or -1. */
int VELMFSMkfsStatusGet(const char *szDev, uint64_t *pDone, uint64_t *pTotal);

#ifdef __cplusplus
}
#endif

#endif
