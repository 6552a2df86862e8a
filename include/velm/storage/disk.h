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
int VELMDiskPathParse(const char *szDiskPath, DISK_PATH_INFO *pInfo);
int VELMDiskPortTypeToBit(int type, int *pBits);
int VELMDiskContainerGet(const char *szDevPath, int *pBits);
int VELMExternalDiskPortCheck(const char *szDevPath);
int VELMExternalDiskPortEnum(int type, VLIBCSzList **ppList);
int VELMExternalDiskPortEnumEunit(int bCheckOpen, char *szBuf, int cbBuf);
int VELMDiskPartitionNumGet(const char *szPartName, char *szDiskName, int cbDiskName);
int VELMDiskPartitionNumRemove(const char *szPartPath, char *szDiskPath, int cbDiskPath);
int VELMDiskSysDevicePathGet(char *szDevPath, int cbDevPath);
int VELMEBoxNameGetByDisk(const char *szDiskPath, char *szName, int cbName);
int VELMDiskGetCnridxShift(const DISK_PATH_INFO *pInfo, const char *szDiskPath,
                           unsigned int *pContainer, unsigned int *pSlot);
int VELMDiskIsMvSocDriver(const char *szDisk);
int VELMDiskPlatformTypeGet(void);

/* Disk queries. */
int VELMDiskInfoGet(const char *szDiskPath, DISK_INFO **ppInfo);
void VELMDiskInfoFree(DISK_INFO *pInfo);
int VELMDiskIsExist(const char *szDevPath);
int VELMDiskSizeGet(const char *szDevPath, uint64_t *pSectors);
int VELMDiskLnxDiskGetModel(const char *szDevPath, char *szBuf, int cbBuf);
int VELMDiskTemperatureGet(const char *szDevPath);
int VELMDiskStateIsRunning(const char *szDevPath);
int VELMReadOneSectorFromDev(const char *szDev, uint64_t sector, unsigned char *pBuf);
int VELMDiskDevicePartitionNameGet(const char *szDisk, int partition, char *szBuf, int cbBuf);
int VELMDiskDevicePartitionPathGet(const char *szDisk, int partition, char *szBuf, int cbBuf);
int VELMDiskFirstDataDevicePathGet(char *szDevPath, int cbDevPath);
int VELMDiskAssignToSwap(const char *szDiskPath, int mode);
int VELMDiskIsAssignedToSwap(const char *szDiskPath);
int VELMDiskDdStatusGet(const char *szDisk, uint64_t *pDone, uint64_t *pTotal);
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

SMART_COMMAND_INTERFACE VELMSmartCommandInterfaceGet(const char *szDisk);
int SmartAtaCommandInterface(int fd, int command, unsigned char *data);
int SmartSatCommandInterface(int fd, int command, unsigned char *data);
int SmartMarvellCommandInterface(int fd, int command, unsigned char *data);
int sas_command_interface(int fd, int command, unsigned char *data);
int SmartFirmAndSerialRead(const char *szDev, char *szFirm, int cbFirm, char *szSerial, int cbSerial);
int AtaSmartFirmAndSerialRead(SMART_COMMAND_INTERFACE iface, const char *szDev, int fd, char *szFirm,
                              int cbFirm, char *szSerial, int cbSerial);
int SmartDataRead(const char *szDev, SMART_VALUES *pValues, SMART_THRESHOLDS *pThresholds);
int VELMSmartChecksum512(const void *pBlock);
int VELMSmartTemperature194Get(const SMART_VALUES *pValues);
int VELMSmartTemperature190Get(const SMART_VALUES *pValues);
uint64_t VELMSmartAttribRawValueGet(char *szBuf, const SMART_ATTRIBUTE *pAttr);
uint64_t VELMSmartAttribRawValueParse(char *szBuf, const SMART_ATTRIBUTE *pAttr, const char *szFormat);

#ifdef __cplusplus
}
#endif

#endif
