/* System-disk partition layouts and partition changes (sizes in 512-byte
 * sectors). */
#ifndef VELM_STORAGE_PARTITION_H
#define VELM_STORAGE_PARTITION_H

#include <stdint.h>

#include "velm/core/strlist.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uint64_t start;
    uint64_t size;
    uint32_t id;
} PARTITION_CHECK;

typedef struct {
    uint32_t version;
    uint32_t raid;             /* 1 on models whose system partitions are md members */
    uint64_t createSize1;
    uint64_t createSize2;
    uint64_t gapBeforeData;    /* "-j" of partition 3 */
    PARTITION_CHECK check[3];  /* partitions 1, 2, 3; the third is never compared */
    uint32_t buildin;          /* 1 on models with built-in storage */
} PARTITION_LAYOUT;

#define PARTITION_LAYOUT_COUNT 11
#define PARTITION_LAYOUT_DEFAULT 7
extern const PARTITION_LAYOUT gPartitionLayoutTable[PARTITION_LAYOUT_COUNT];

/* VELMPartitionCreate flags. */
#define PARTITION_CREATE_SYSTEM 0x1
#define PARTITION_CREATE_DATA   0x2

/* VELMPartitionExec kinds. */
#define PARTITION_EXEC_CREATE 1
#define PARTITION_EXEC_DELETE 2

/* VELMPartitionClean modes. */
#define PARTITION_CLEAN_SYSTEM 1
#define PARTITION_CLEAN_DATA   2
#define PARTITION_CLEAN_ALL    3

/* Partition-table kinds. */
#define PARTITION_TABLE_NONE  1
#define PARTITION_TABLE_MSDOS 2
#define PARTITION_TABLE_GPT   3

typedef struct {
    int partNo;
    int id;                    /* printed in hexadecimal */
    uint64_t gap;              /* "-j" */
    uint64_t size;             /* "-z", 0 for the rest of the disk */
} PARTITION_EXEC_PARAM;

/* Size in sectors of the disk's partition partNo, with its start and id;
 * (uint64_t)-1 on failure. */
uint64_t RCPartitionConfigs(int partNo, const char *szDisk, uint64_t *pStart, int *pId);
/* Row of gPartitionLayoutTable for the version (0: the default) and RAID
 * flag on this model, or -1. */
int VELMPartitionLayoutFind(int version, int raid);
/* 1 (and the version) when partitions 1 and 2 of the disk match a layout, else 0. */
int VELMPartitionCheckLayout(const char *szDisk, int raid, int *pVersion);
/* The layout version of the system disks, or common to the listed disks: 0 or -1. */
int VELMPartitionLayoutGet(int *pVersion);
int VELMPartitionLayoutGetByDisk(const VLIBCSzList *pDisks, int *pVersion);
/* Creates the data partition (PARTITION_CREATE_DATA) or the system
 * partitions on a fresh table (PARTITION_CREATE_SYSTEM) by the layout: 0,
 * or -1 with the table as sfdisk left it (nothing is undone). */
int VELMPartitionCreate(const char *szDisk, int flags, const int *pVersion);
/* Creates logical data partition partNo (>= 5; the fifth first clears
 * partitions 3 and up): 0, or -1 with the table as sfdisk left it. */
int VELMPartitionLogicalCreate(const char *szDisk, const int *pLayout, int partNo, uint64_t size, int id);
/* The extended partition that partition 5 opens on an MS-DOS table: its
 * size on a disk of diskSize sectors with the layout version (0 when the
 * reserved area leaves no whole cylinder), and its start with the layout row
 * (0 for a null row). Every logical partition must lie inside it. */
uint64_t VELMPartitionExtendedSize(uint64_t diskSize, int version);
uint64_t VELMPartitionExtendedStart(const PARTITION_LAYOUT *pLayout);
/* Creates or deletes one partition with sfdisk: 0, or -1 when it failed. */
int VELMPartitionExec(int kind, const char *szDiskPath, const PARTITION_EXEC_PARAM *pParam);
/* Deletes the mode's partitions and writes an empty table; failures are only
 * logged. 0, or -1 for a null disk. */
int VELMPartitionClean(const char *szDisk, int mode);
/* Wipes the md superblock of one partition: 0 or -1. */
int VELMPartitionZeroSuperblock(const char *szDisk, int partNo);
/* Writes an empty MS-DOS partition table: 0 or -1. */
int VELMPartitionTableAdd(const char *szDisk);
/* The disk's table kind (PARTITION_TABLE_*): 0 or -1. */
int VELMPartitionTableTypeGet(const char *szDevPath, int *pKind);

#ifdef __cplusplus
}
#endif

#endif
