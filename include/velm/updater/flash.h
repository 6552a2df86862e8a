/* Flash patching of models without UBI: the patch plan, the backup, the
 * write and verify of each image, the FIS entry update and the roll-back. */
#ifndef VELM_UPDATER_FLASH_H
#define VELM_UPDATER_FLASH_H

#include <stdint.h>

#include "velm/updater/mtd.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One entry of the patch plan. */
typedef struct {
    const char *name;  /* FIS image name */
    const char *file;  /* image file in the package directory */
    uint32_t start;    /* planned flash offset */
    uint32_t datalen;  /* bytes of the image to write */
    uint32_t size;     /* planned partition size in bytes */
    int balance;       /* erase blocks left over after the image; < 0 when it does not fit */
    int delta;         /* erase blocks added (> 0) or taken (< 0) by the re-planning */
    int fneedupdate;   /* 1 when the partition must be written */
} UPDT_PATCH_ENTRY;

/* A FIS image name and its MTD device. */
typedef struct {
    const char *name;
    const char *device;
} UPDT_PARTITION_DEVICE;

/* Room in the working tables (the eight-partition layout shares them). */
#define UPDT_PATCH_MAX 8
/* Entries of the built-in (six-partition) tables. */
#define UPDT_DEFAULT_PATCH_COUNT 6

/* The built-in tables, in flash order; the device table ends with {NULL, NULL}.
 * At start-up the entry copies them into the working tables and sets
 * gPatchCount to UPDT_DEFAULT_PATCH_COUNT. */
extern const UPDT_PATCH_ENTRY gDefaultPatchTable[UPDT_DEFAULT_PATCH_COUNT];
extern const UPDT_PARTITION_DEVICE gDefaultPartitionDeviceTable[UPDT_DEFAULT_PATCH_COUNT + 1];

/* The working tables (zero, i.e. empty, until the entry fills them). */
extern UPDT_PATCH_ENTRY gPatchTable[UPDT_PATCH_MAX];
extern int gPatchCount;
extern UPDT_PARTITION_DEVICE gPartitionDeviceTable[UPDT_PATCH_MAX + 1];

/* Erase block size of the flash, learnt by UPDTInitPatchInfo. */
extern uint32_t gEraseBlockSize;
/* Progress of the flash write: twice the bytes to write (write + verify), and done so far. */
extern int64_t gTotalPatchBytes;
extern int64_t gDonePatchBytes;

/* Planning. */
int UPDTInitPatchInfo(FIS_IMAGE_DESC *pRecords, int count);
int UPDTKeepPartitionInfo(UPDT_PATCH_ENTRY *pEntry, const FIS_IMAGE_DESC *pRecord);
int ErrUPDTAdjustPartitionSize(UPDT_PATCH_ENTRY *pTable, int count);
int GetIdxByName(const char *szName, const FIS_IMAGE_DESC *pRecords, int count);
const char *SzUPDTGetDeviceByName(const char *szName);
int UPDTIsFixedPartition(const char *szName);
/* CRC and byte count of a file as "/usr/bin/cksum" prints them; both
 * buffers hold at least 16 bytes. 0 or -1. */
int UPDTGetCksum(const char *szFile, char *szCrc, char *szLength);

/* Carrying the plan out. */
int UPDTExecute(const char *szCommand);
int UPDTBackupOldPartition(const FIS_IMAGE_DESC *pRecords, int count);
int UPDTDoPatch(FIS_IMAGE_DESC *pRecords, int count);
int UPDTCopyFile(const char *szFile, const char *szDevice, int64_t length, int cbBlock);
int UPDTVerifyFile(const char *szFile, const char *szDevice, int64_t length, int cbBlock);
int UPDTRollBack(const FIS_IMAGE_DESC *pRecords, int count);

/* The eight-partition flash: partitions "/dev/mtd0".."/dev/mtd7", laid out
 * by the maker's requests on "/dev/mtd0", UPDT_MSYS_FLASH_UNITS erase blocks
 * of UPDT_MSYS_ERASE_BLOCK bytes. Nothing in the updater uses it. These
 * operations share the working tables, which then hold the eight partitions
 * in flash order (gPatchCount == UPDT_MSYS_PARTITION_COUNT; entry i is
 * "/dev/mtd<i>"), and the backup folder. */
#define UPDT_MSYS_PARTITION_COUNT 8
#define UPDT_MSYS_FLASH_UNITS 967
#define UPDT_MSYS_ERASE_BLOCK 0x4000

/* Fills eight records (count >= 8) with the table's names, the partitions'
 * starts (from 0, one after another) and sizes; the data length is the
 * whole partition. Returns 8, or -1. */
int UPDTMSysGetPartitionInfo(FIS_IMAGE_DESC *pRecords, int count);
/* Plans the eight entries against the records by position. 0 or -1. */
int UPDTMSysInitPatchInfo(FIS_IMAGE_DESC *pRecords, int count);
/* Formats the flash and lays out eight partitions of the given sizes in
 * erase blocks (count == 8). Every partition is erased. 0 or -1. */
int UPDTMSysFormat(const uint32_t *pBlocks, int count);
/* Writes the plan; re-partitions (and then rewrites every partition, from
 * its image or its backup) when an image does not fit. 0 or -1. */
int UPDTMSysDoPatch(FIS_IMAGE_DESC *pRecords, int count);
/* Restores every partition from the backup, after re-laying out the
 * recorded sizes when the patch re-partitioned. 0 or -1. */
int UPDTMSysRollBack(const FIS_IMAGE_DESC *pRecords, int count);

#ifdef __cplusplus
}
#endif

#endif
