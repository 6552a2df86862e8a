/* The MTD partition interface: the RedBoot FIS directory and the flash
 * partitions "/dev/mtd0".."/dev/mtd5". Every operation opens the device,
 * issues its request and closes it again; failures are logged and give -1. */
#ifndef VELM_UPDATER_MTD_H
#define VELM_UPDATER_MTD_H

#include <stdint.h>
#include <sys/ioctl.h>

#include "velm/core/layout.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One FIS directory entry (the RedBoot image descriptor). On the flash it is
 * 256 bytes of big-endian fields; this is the decoded form, in host byte
 * order, still 256 bytes so that buffer sizes count entries alike. The name
 * is always 0-terminated after decoding. */
#define FIS_IMAGE_DESC_SIZE 256
typedef struct fis_image_desc {
    char name[16];         /* 0x00 */
    uint32_t flash_base;   /* 0x10 */
    uint32_t mem_base;     /* 0x14 */
    uint32_t size;         /* 0x18: bytes in flash */
    uint32_t entry_point;  /* 0x1C */
    uint32_t data_length;  /* 0x20: bytes of image data */
    unsigned char _pad[FIS_IMAGE_DESC_SIZE - (16 + 7 * 4)];
    uint32_t desc_cksum;   /* 0xF8 */
    uint32_t file_cksum;   /* 0xFC */
} FIS_IMAGE_DESC;

/* Argument of the maker's FIS-entry request, in the machine's byte order. */
typedef struct {
    char name[16]; /* at most 15 characters and a terminating 0 */
    uint32_t start;
    uint32_t size;
    uint32_t datalen;
} VELM_MTD_FIS_ENTRY;

/* Argument of the maker's partition-size request: the partition's new flash
 * offset and size in bytes. */
typedef struct {
    uint32_t start;
    uint32_t size;
} VELM_MTD_PARTITION_SIZE;

/* The maker's two MTD driver requests (0x80084D16 and 0x801C4D17 on the appliance). */
#define VELM_MTD_SET_PARTITION_SIZE _IOW('M', 0x16, VELM_MTD_PARTITION_SIZE)
#define VELM_MTD_SET_FIS_ENTRY _IOW('M', 0x17, VELM_MTD_FIS_ENTRY)

/* The maker's requests of the eight-partition flash, issued on "/dev/mtd0"
 * (0x40044D1A, 0x80044D18 and 0x80044D19 on the appliance): read the sizes
 * of the eight partitions in erase blocks (argument: uint32_t[8]); format
 * the flash for a number of erase blocks (argument: uint32_t); set the sizes
 * of the eight partitions in erase blocks, one after another from the start
 * of the flash (argument: uint32_t[8]). */
#define VELM_MTD_GET_PARTITIONS _IOR('M', 0x1A, uint32_t)
#define VELM_MTD_FORMAT _IOW('M', 0x18, uint32_t)
#define VELM_MTD_SET_PARTITIONS _IOW('M', 0x19, uint32_t)

#ifdef VELM_APPLIANCE_LAYOUT /* as the flash and the maker's driver take them */
VELM_LAYOUT_ASSERT(offsetof(FIS_IMAGE_DESC, flash_base) == 0x10);
VELM_LAYOUT_ASSERT(offsetof(FIS_IMAGE_DESC, size) == 0x18);
VELM_LAYOUT_ASSERT(offsetof(FIS_IMAGE_DESC, data_length) == 0x20);
VELM_LAYOUT_ASSERT(offsetof(FIS_IMAGE_DESC, desc_cksum) == 0xF8);
VELM_LAYOUT_ASSERT(sizeof(FIS_IMAGE_DESC) == 256);
VELM_LAYOUT_ASSERT(offsetof(VELM_MTD_FIS_ENTRY, start) == 16);
VELM_LAYOUT_ASSERT(offsetof(VELM_MTD_FIS_ENTRY, size) == 20);
VELM_LAYOUT_ASSERT(offsetof(VELM_MTD_FIS_ENTRY, datalen) == 24);
VELM_LAYOUT_ASSERT(sizeof(VELM_MTD_FIS_ENTRY) == 28);
VELM_LAYOUT_ASSERT(offsetof(VELM_MTD_PARTITION_SIZE, size) == 4);
VELM_LAYOUT_ASSERT(sizeof(VELM_MTD_PARTITION_SIZE) == 8);
VELM_LAYOUT_ASSERT(VELM_MTD_SET_PARTITION_SIZE == 0x80084D16U);
VELM_LAYOUT_ASSERT(VELM_MTD_SET_FIS_ENTRY == 0x801C4D17U);
VELM_LAYOUT_ASSERT(VELM_MTD_GET_PARTITIONS == 0x40044D1AU);
VELM_LAYOUT_ASSERT(VELM_MTD_FORMAT == 0x80044D18U);
VELM_LAYOUT_ASSERT(VELM_MTD_SET_PARTITIONS == 0x80044D19U);
#endif

/* Size of the MEMGETINFO record that VELMMTDGetDeviceInfo fills. */
#define VELM_MTD_INFO_SIZE 32

/* The flash layout type; always 0 (six RedBoot images, FIS directory on "/dev/mtd5"). */
int VELMMTDGetLayoutType(void);

/* Reads the FIS directory from the start of szDevice. Returns the number of
 * entries before the one that begins with 0xFF and stores their size in
 * bytes in *pcbUsed. With pBuf NULL and cbBuf 0 it only counts. -1 on failure. */
int VELMMTDGetPartitionInfo(const char *szDevice, FIS_IMAGE_DESC *pBuf, int cbBuf, int *pcbUsed);

/* Fills pBuf (cbBuf >= 32) with the device's struct mtd_info_user. 0 or -1. */
int VELMMTDGetDeviceInfo(const char *szDevice, void *pBuf, int cbBuf);

/* Locks (bLock == 1) or unlocks (any other value) the whole partition. 0 or -1. */
int VELMMTDILock(const char *szDevice, int bLock);
int VELMMTDUnlock(const char *szDevice);

/* Erases the whole partition. 0, or -1 with the partition partly erased. */
int VELMMTDErasePartition(const char *szDevice);

/* The maker's requests: move/resize the partition; rewrite the FIS entry of
 * that name in the FIS directory. 0, or -1 when the driver refused (the
 * table or the directory then stays as it was, as far as the driver says). */
int VELMMTDModifyPartitionSize(const char *szDevice, uint32_t start, uint32_t size);
int VELMMTDModifyFISEntry(const char *szDevice, const VELM_MTD_FIS_ENTRY *pEntry);

#ifdef __cplusplus
}
#endif

#endif
