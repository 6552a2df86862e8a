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

uint64_t RCPartitionConfigs(int partNo, const char *szDisk, uint64_t *pStart, int *pId);
int VELMPartitionLayoutFind(int version, int raid);
int VELMPartitionCheckLayout(const char *szDisk, int raid, int *pVersion);
int VELMPartitionLayoutGet(int *pVersion);
int VELMPartitionLayoutGetByDisk(const VLIBCSzList *pDisks, int *pVersion);
int VELMPartitionCreate(const char *szDisk, int flags, const int *pVersion);
int VELMPartitionLogicalCreate(const char *szDisk, const int *pLayout, int partNo, uint64_t size, int id);
int VELMPartitionExec(int kind, const char *szDiskPath, const PARTITION_EXEC_PARAM *pParam);
int VELMPartitionClean(const char *szDisk, int mode);
int VELMPartitionZeroSuperblock(const char *szDisk, int partNo);
int VELMPartitionTableAdd(const char *szDisk);
int VELMPartitionTableTypeGet(const char *szDevPath, int *pKind);

#ifdef __cplusplus
}
#endif

#endif
