/* Disks: names and port kinds, queries on single disks, SMART and ATA
 * identify. */
#ifndef VELM_STORAGE_DISK_H
#define VELM_STORAGE_DISK_H

#include <stdint.h>

#include "velm/core/layout.h"
#include "velm/core/strlist.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The port a disk hangs on; 0 means "not a disk of this appliance". */
typedef enum {
    DISK_PORT_NONE = 0,
    DISK_PORT_INTERNAL = 1,
    DISK_PORT_ESATA = 2,
    DISK_PORT_EUNIT = 3,
    DISK_PORT_USB = 4,
    DISK_PORT_BOOT = 5,
    DISK_PORT_ISD = 6,
    DISK_PORT_CACHE = 7,
    DISK_PORT_OTHER = 8,
} DISK_PORT_TYPE;

/* The bit set through which callers test a disk's kind. */
typedef enum {
    DISK_CONTAINER_INTERNAL = 0x01,
    DISK_CONTAINER_EUNIT = 0x02,
    DISK_CONTAINER_USB = 0x04,
    DISK_CONTAINER_ESATA = 0x08,
    DISK_CONTAINER_CACHE = 0x20,
} DISK_CONTAINER;

typedef struct {
    int index;     /* disk number, or slot in its expansion unit */
    int portBits;  /* DISK_CONTAINER bit; 1 for kinds without one */
    int enclosure; /* expansion unit number, 0 elsewhere */
    int partition; /* 0 for a whole disk */
} DISK_PATH_INFO;

typedef struct {
    int index;
    int portBits;
    int enclosure;
    int partition;
    char szDevPath[128]; /* "/dev/..." without partition number */
    char szModel[128];   /* first line of the kernel's model attribute */
    uint64_t size;       /* bytes, a multiple of 512 */
    int temperature;     /* degrees Celsius */
} DISK_INFO;

/* Disk paths and port kinds. */
/* Parses "sda3" or "/dev/sda3" into *pInfo: 0, or -1 for an unknown device. */
int VELMDiskPathParse(const char *szDiskPath, DISK_PATH_INFO *pInfo);
/* The container bit of a port kind (DISK_PORT_*) or of a path's port:
 * 0, or -1 (output untouched) for a kind without one. */
int VELMDiskPortTypeToBit(int type, int *pBits);
int VELMDiskContainerGet(const char *szDevPath, int *pBits);
/* The path's port kind 1 to 8, or 0 (also for NULL). */
int VELMExternalDiskPortCheck(const char *szDevPath);
/* Pushes the names of the disks of one port kind, sorted: 0 or -1. */
int VELMExternalDiskPortEnum(int type, VLIBCSzList **ppList);
/* Writes "name " for each expansion-unit disk into szBuf: 0 when at least
 * one was written, else -1. */
int VELMExternalDiskPortEnumEunit(int bCheckOpen, char *szBuf, int cbBuf);
/* Splits "sda3" into "sda" and 3: the number, 0 for a whole disk, -1. */
int VELMDiskPartitionNumGet(const char *szPartName, char *szDiskName, int cbDiskName);
/* Copies the path cut at its first digit ("/dev/sda3" -> "/dev/sda"): 0 or -1. */
int VELMDiskPartitionNumRemove(const char *szPartPath, char *szDiskPath, int cbDiskPath);
/* The system partition's device ("/dev/md0" on RAID models): 0 or -1. */
int VELMDiskSysDevicePathGet(char *szDevPath, int cbDevPath);
/* The name of the expansion unit holding the disk into szName: the disk's
 * position in the unit's list, or -1. */
int VELMEBoxNameGetByDisk(const char *szDiskPath, char *szName, int cbName);
/* The disk's (container, slot) location: 0 or -1. */
int VELMDiskGetCnridxShift(const DISK_PATH_INFO *pInfo, const char *szDiskPath,
                           unsigned int *pContainer, unsigned int *pSlot);
/* 1 when the disk hangs on the Marvell SoC SATA driver, 0 when not, -1. */
int VELMDiskIsMvSocDriver(const char *szDisk);
/* The platform's disk-interface kind: 0 on every model. */
int VELMDiskPlatformTypeGet(void);

/* Disk queries. */
/* 1 and a new record (free with VELMDiskInfoFree), 0 when the disk does
 * not exist, -1 on failure. */
int VELMDiskInfoGet(const char *szDiskPath, DISK_INFO **ppInfo);
/* Frees the record (NULL allowed). */
void VELMDiskInfoFree(DISK_INFO *pInfo);
/* 1 when the device opens and reports a size, 0 when not, -1 for NULL. */
int VELMDiskIsExist(const char *szDevPath);
/* 1 and the size in 512-byte sectors, 0 when the device is absent, -1. */
int VELMDiskSizeGet(const char *szDevPath, uint64_t *pSectors);
/* The model text into szBuf: 0 or -1. */
int VELMDiskLnxDiskGetModel(const char *szDevPath, char *szBuf, int cbBuf);
/* Degrees Celsius (0 for a reading of 201 or more), or -1. */
int VELMDiskTemperatureGet(const char *szDevPath);
/* 1 when the disk's sysfs state begins "running", else 0. */
int VELMDiskStateIsRunning(const char *szDevPath);
/* Reads 512 bytes of sector `sector` into pBuf: 0 or -1. */
int VELMReadOneSectorFromDev(const char *szDev, uint64_t sector, unsigned char *pBuf);
/* The partition's name ("sda3") or path ("/dev/sda3"): 0 or -1. */
int VELMDiskDevicePartitionNameGet(const char *szDisk, int partition, char *szBuf, int cbBuf);
int VELMDiskDevicePartitionPathGet(const char *szDisk, int partition, char *szBuf, int cbBuf);
/* The first data partition's device ("/dev/md2" on RAID models): 0 or -1. */
int VELMDiskFirstDataDevicePathGet(char *szDevPath, int cbDevPath);
/* Adds (mode 0) or removes (1) an internal disk in `swap_disks` of
 * "/etc/velminfo.conf" (one atomic rewrite): 0, or -1 with the file as it was. */
int VELMDiskAssignToSwap(const char *szDiskPath, int mode);
/* 1 listed, 0 not listed or not internal, 2 no list known, -1 failure. */
int VELMDiskIsAssignedToSwap(const char *szDiskPath);
/* The running disk copy's progress in MiB: 0 (outputs unchanged when no
 * copy runs), or -1. */
int VELMDiskDdStatusGet(const char *szDisk, uint64_t *pDone, uint64_t *pTotal);
/* Ends the disk's running copy: 0 or -1. */
int VELMDiskDdKill(const char *szDisk);

/* SMART and ATA identify. */
typedef enum {
    SMART_CMD_ENABLE_OPERATIONS = 0,
    SMART_CMD_READ_VALUES = 1,
    SMART_CMD_READ_THRESHOLDS = 2,
    SMART_CMD_READ_SELFTEST_LOG = 3,
    SMART_CMD_READ_LOG_DIRECTORY = 4,
    SMART_CMD_CHECK_POWER_MODE = 5,
    SMART_CMD_IDLE = 6,
    SMART_CMD_STANDBY_IMMEDIATE = 7,
    SMART_CMD_IDENTIFY = 8,
    SMART_CMD_IDENTIFY_PACKET = 9,
    SMART_CMD_PROBE = 10,
    SMART_CMD_SAS_INQUIRY = 11,
    SMART_CMD_SAS_UNIT_SERIAL = 12,
    SMART_CMD_SAS_TEMPERATURE = 16,
} SMART_COMMAND;

/* fd of the open disk, command, data buffer (512 bytes for reading commands). */
typedef int (*SMART_COMMAND_INTERFACE)(int fd, int command, unsigned char *data);

/* Blocks in host byte order, as SmartDataRead fills them. */
typedef struct __attribute__((packed)) {
    uint8_t id;
    uint16_t flags;
    uint8_t current;
    uint8_t worst;
    uint8_t raw[6]; /* least significant first */
    uint8_t reserved;
} SMART_ATTRIBUTE;

typedef struct __attribute__((packed)) {
    uint16_t revision;
    SMART_ATTRIBUTE attr[30];
    uint8_t offlineStatus;
    uint8_t selfTestStatus;
    uint16_t offlineTime;
    uint8_t vendor;
    uint8_t offlineCapability;
    uint16_t smartCapability;
    uint8_t rest[141];
    uint8_t checksum;
} SMART_VALUES;

typedef struct __attribute__((packed)) {
    uint8_t id;
    uint8_t threshold;
    uint8_t reserved[10];
} SMART_THRESHOLD_ENTRY;

typedef struct __attribute__((packed)) {
    uint16_t revision;
    SMART_THRESHOLD_ENTRY entry[30];
    uint8_t rest[149];
    uint8_t checksum;
} SMART_THRESHOLDS;

#ifdef VELM_APPLIANCE_LAYOUT /* the disk's 512-byte blocks */
VELM_LAYOUT_ASSERT(sizeof(SMART_ATTRIBUTE) == 12);
VELM_LAYOUT_ASSERT(offsetof(SMART_VALUES, offlineTime) == 364);
VELM_LAYOUT_ASSERT(offsetof(SMART_VALUES, smartCapability) == 368);
VELM_LAYOUT_ASSERT(offsetof(SMART_VALUES, checksum) == 511);
VELM_LAYOUT_ASSERT(sizeof(SMART_VALUES) == 512);
VELM_LAYOUT_ASSERT(sizeof(SMART_THRESHOLD_ENTRY) == 12);
VELM_LAYOUT_ASSERT(offsetof(SMART_THRESHOLDS, checksum) == 511);
VELM_LAYOUT_ASSERT(sizeof(SMART_THRESHOLDS) == 512);
#endif

/* Smallest text buffer of the raw-value printers. */
#define VELM_SMART_RAW_TEXT_MAX 24

/* The command interface that reaches the disk. */
SMART_COMMAND_INTERFACE VELMSmartCommandInterfaceGet(const char *szDisk);
/* The four interfaces: 0 with the answer in data (512 bytes for reading
 * commands; one byte for the power mode), -1 on failure (the SAS one always). */
int SmartAtaCommandInterface(int fd, int command, unsigned char *data);
int SmartSatCommandInterface(int fd, int command, unsigned char *data);
int SmartMarvellCommandInterface(int fd, int command, unsigned char *data);
int sas_command_interface(int fd, int command, unsigned char *data);
/* Firmware revision and serial number from IDENTIFY, trimmed: 0 or -1. */
int SmartFirmAndSerialRead(const char *szDev, char *szFirm, int cbFirm, char *szSerial, int cbSerial);
int AtaSmartFirmAndSerialRead(SMART_COMMAND_INTERFACE iface, const char *szDev, int fd, char *szFirm,
                              int cbFirm, char *szSerial, int cbSerial);
/* The SMART values (and thresholds, when asked) in host byte order: 0 or -1. */
int SmartDataRead(const char *szDev, SMART_VALUES *pValues, SMART_THRESHOLDS *pThresholds);
/* The 8-bit sum of the 512 bytes; 0 for a valid block. */
int VELMSmartChecksum512(const void *pBlock);
/* The temperature from attribute 194 (190), or -1 when absent. */
int VELMSmartTemperature194Get(const SMART_VALUES *pValues);
int VELMSmartTemperature190Get(const SMART_VALUES *pValues);
/* The raw value, also printed into szBuf (VELM_SMART_RAW_TEXT_MAX); Parse
 * takes the byte order of a format name. (uint64_t)-1 for NULL arguments. */
uint64_t VELMSmartAttribRawValueGet(char *szBuf, const SMART_ATTRIBUTE *pAttr);
uint64_t VELMSmartAttribRawValueParse(char *szBuf, const SMART_ATTRIBUTE *pAttr, const char *szFormat);

#ifdef __cplusplus
}
#endif

#endif
