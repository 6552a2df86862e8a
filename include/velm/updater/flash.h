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
/* Plans gPatchTable against the FIS directory read before the update: which
 * images to write, where, and the erase blocks each has to spare; learns
 * gEraseBlockSize. 0, or -1 when an entry has no record, two records
 * overlap or the images exceed the flash. Writes nothing to the flash. */
int UPDTInitPatchInfo(FIS_IMAGE_DESC *pRecords, int count);
/* Plans the entry to keep its partition as the record has it (not written). 0. */
int UPDTKeepPartitionInfo(UPDT_PATCH_ENTRY *pEntry, const FIS_IMAGE_DESC *pRecord);
/* Moves erase blocks from entries with spare room to those with a negative
 * balance and shifts the partitions after them; the entries moved or resized
 * are marked for writing. 0, or -1 when no donor is left (the table is then
 * partly re-planned and must not be written). */
int ErrUPDTAdjustPartitionSize(UPDT_PATCH_ENTRY *pTable, int count);
/* Index of the record whose name equals szName ignoring case, or -1. */
int GetIdxByName(const char *szName, const FIS_IMAGE_DESC *pRecords, int count);
/* MTD device of a FIS image name (gPartitionDeviceTable), or NULL. */
const char *SzUPDTGetDeviceByName(const char *szName);
/* 1 when the partition keeps its place and size in any re-planning, else 0. */
int UPDTIsFixedPartition(const char *szName);
/* CRC and byte count of a file as "/usr/bin/cksum" prints them; both
 * buffers hold at least 16 bytes. 0 or -1. */
int UPDTGetCksum(const char *szFile, char *szCrc, char *szLength);

/* Carrying the plan out. */
/* Runs a fixed command line through the shell: 0 when it exited with 0, else -1. */
int UPDTExecute(const char *szCommand);
/* Copies every partition of the records into the package's "@backup" folder
 * (one file per record). 0, or -1: the flash is untouched and the folder may
 * hold part of a backup, which must not be used for a roll-back. */
int UPDTBackupOldPartition(const FIS_IMAGE_DESC *pRecords, int count);
/* Writes the plan: re-plans when an image does not fit, then for each entry
 * to write moves/resizes its partition, erases, writes and verifies it (three
 * tries) and rewrites its FIS entry. 0 when every entry is written and
 * verified. -1: the entries before the failing one are written, the failing
 * partition may be resized, erased or half-written; the caller restores the
 * flash with UPDTRollBack from the backup. When the plan was made against
 * the complete backup of an earlier, cut-off run, every partition the plan
 * keeps (and its FIS entry) is also brought back to the backup's copy. */
int UPDTDoPatch(FIS_IMAGE_DESC *pRecords, int count);
/* Writes the file to the device in cbBlock blocks, counting gDonePatchBytes.
 * 0 also when the file is shorter than length (the verification decides);
 * -1 on an open, read or write failure, with the device partly written. */
int UPDTCopyFile(const char *szFile, const char *szDevice, int64_t length, int cbBlock);
/* Compares the device with the file block by block. 0 when they are equal
 * over the file's length; -1 on a difference or a short read. Reads only. */
int UPDTVerifyFile(const char *szFile, const char *szDevice, int64_t length, int cbBlock);
/* Restores every entry marked for writing from the backup: the record's
 * place and size, the contents and the FIS entry. Goes on past an entry that
 * fails; 0 when all were restored, else -1 (those partitions stay as the
 * failed step left them). With an earlier run's backup in use, the entries
 * kept are compared with it and brought back too. */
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
