/* Extended file status: the standard status with the creation time, and a
 * case-insensitive path lookup. */
#ifndef VELM_CORE_STAT_H
#define VELM_CORE_STAT_H

#include <stdint.h>
#include <sys/stat.h>
#include <time.h>

#include "velm/core/layout.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VELMST_STAT        0x1
#define VELMST_CRTIME      0x8
#define VELMST_IS_CASELESS 0x10000000

/* Filled by the kernel; a creation time of 0 or -1 seconds is not valid.
 * `st` is the large-file status record (the appliance builds with
 * _FILE_OFFSET_BITS=64, where struct stat is that record). */
typedef struct {
    struct stat st;
    int32_t st_crtime_sec;
    int32_t st_crtime_nsec;
    unsigned char reserved[16];
} VELMSTAT;

#ifdef VELM_APPLIANCE_LAYOUT /* the kernel's record: 128 bytes */
VELM_LAYOUT_ASSERT(sizeof(struct stat) == 104);
VELM_LAYOUT_ASSERT(offsetof(struct stat, st_atim) == 72);
VELM_LAYOUT_ASSERT(offsetof(struct stat, st_mtim) == 80);
VELM_LAYOUT_ASSERT(offsetof(struct stat, st_ctim) == 88);
VELM_LAYOUT_ASSERT(offsetof(VELMSTAT, st_crtime_sec) == 104);
VELM_LAYOUT_ASSERT(offsetof(VELMSTAT, st_crtime_nsec) == 108);
VELM_LAYOUT_ASSERT(offsetof(VELMSTAT, reserved) == 112);
VELM_LAYOUT_ASSERT(sizeof(VELMSTAT) == 128);
#endif

/* The kernel's extended status by path, by path without following a final
 * link, by descriptor, and the case-insensitive path lookups: 0, or -1
 * (VELMERR_BAD_PARAMETERS, VELMERR_NOT_SUPPORTED for a caseless FStat,
 * VELMERR_READ when the kernel call fails). */
int VLIBCFileStat(const char *szFilePath, int flags, VELMSTAT *pSt);
int VLIBCFileLStat(const char *szFilePath, int flags, VELMSTAT *pSt);
int VLIBCFileFStat(int fd, int flags, VELMSTAT *pSt);
int VLIBCFileStatCaseless(const char *szFilePath, int flags, VELMSTAT *pSt);
int VLIBCFileLStatCaseless(const char *szFilePath, int flags, VELMSTAT *pSt);
/* The path's creation time, or the oldest of *pSt (or the status read) when
 * the file system keeps none: 0 or -1. */
int VLIBCFileCrtimeGet(const char *szFilePath, const VELMSTAT *pSt, int bCaseless,
                       struct timespec *pTimeSpec);
/* The earliest of the access, modification and change times into *pOut;
 * returns pOut. */
struct timespec *VLIBCFileStatOldestTime(struct timespec *pOut, const VELMSTAT *pSt);

#ifdef __cplusplus
}
#endif

#endif
