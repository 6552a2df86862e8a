/* Expansion units: the SCSI hosts of their port-multiplier chips, the host
 * and unit handles, and the chip methods behind the handles' slots. */
#ifndef VELM_STORAGE_EBOX_H
#define VELM_STORAGE_EBOX_H

#include <stdint.h>

#include "velm/core/strlist.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _EBOX_HANDLE EBOX_HANDLE;

/* Operation handle of one host, or of one unit (its members chained through
 * pNext). An empty slot is an operation the host does not offer. */
struct _EBOX_HANDLE {
    char szGpioPath[4096];
    char szInfoPath[4096];
    uint32_t hostNum;
    int32_t semId;
    EBOX_HANDLE *pNext;

    unsigned int (*AddrMap)(EBOX_HANDLE *h, int index);          /* 0 */
    unsigned int (*WriteValueMap)(EBOX_HANDLE *h, unsigned int v); /* 1 */
    int (*ReadGpio)(EBOX_HANDLE *h, int index, unsigned int *pValue);
    int (*WriteGpio)(EBOX_HANDLE *h, unsigned int value);
    int (*IsPowerOn)(EBOX_HANDLE *h, const unsigned int *pStatus);
    int (*WhichFanErr)(EBOX_HANDLE *h, const unsigned int *pStatus); /* 5 */
    int (*FanSpeedGet)(EBOX_HANDLE *h);
    const char *(*UniqueGet)(EBOX_HANDLE *h);
    int (*PowerControl)(EBOX_HANDLE *h, int on);
    int (*LedRaidReadyControl)(EBOX_HANDLE *h, int type);
    int (*LedDiskStatusControl)(EBOX_HANDLE *h, int type, int disk); /* 10 */
    int (*LedDiskStatusAllControl)(EBOX_HANDLE *h, int type);
    int (*FanControl)(EBOX_HANDLE *h, int type);
    int (*VendorIdGet)(EBOX_HANDLE *h, char *szBuf, int cbBuf);
    int (*DeviceIdGet)(EBOX_HANDLE *h, char *szBuf, int cbBuf);
    int (*RedundantPowerStatGet)(EBOX_HANDLE *h, unsigned int *pMask); /* 15 */
    int (*DiskListGet)(EBOX_HANDLE *h, char *szBuf, int cbBuf);
    int (*ErrorProcessGet)(EBOX_HANDLE *h);
    int (*HasDeviceList)(EBOX_HANDLE *h);
    int (*MaxDiskGet)(EBOX_HANDLE *h);
    int (*FanNumGet)(EBOX_HANDLE *h); /* 20 */
    int (*Wait)(EBOX_HANDLE *h);
    int (*Signal)(EBOX_HANDLE *h);
    int (*PsuBuzzerMute)(EBOX_HANDLE *h);
    int (*PowerBtnDisableSet)(EBOX_HANDLE *h, int disable);
    int (*IsPowerBtnDisabled)(EBOX_HANDLE *h); /* 25 */
    int (*IsSupportPowerBtnDisable)(EBOX_HANDLE *h);
    int (*SwitchModeGet)(EBOX_HANDLE *h);
    int (*DeepSleepLedCtl)(EBOX_HANDLE *h, int on);
    int (*LedDiskLight)(EBOX_HANDLE *h, int on);
};

/* One host, or one unit after the merge. */
typedef struct _EBOX_HOST_INFO {
    char szVendorId[32];
    char szDeviceId[32];
    char szSysDir[4096]; /* "/sys/class/scsi_host/hostN/" */
    uint32_t hostNum;
    int32_t unitOrder;
    int32_t deepSleep;
    VLIBCSzList *pDiskList;
    EBOX_HANDLE handle;
    struct _EBOX_HOST_INFO *pNext;
} EBOX_HOST_INFO;

/* Register-index value the 9705 address map gives for "no register". */
#define EBOX_NO_REGISTER 255

/* A read-write descriptor of "/dev/velmbios", or -1. */
int VELMBiosDevOpen(void);
/* 1 when expansion units are supported, else 0 (a yes is kept per process). */
int VELMEBoxIsSupported(void);
/* 1 when units are supported and the host's `velm_device_list` is not
 * empty, else 0 (by sysfs directory or host number). */
int VELMEBoxHostHasDeviceList(const char *szSysDir);
int VELMEBoxHostNumHasDeviceList(unsigned int hostNum);
/* Appends one record per expansion unit to *ppList: their number, or -1;
 * free with VELMEBoxHostListFree. */
int VELMEBoxHostEnum(EBOX_HOST_INFO **ppList);
/* Frees each record's disk list, member handles and the record. */
void VELMEBoxHostListFree(EBOX_HOST_INFO *pList);
/* Fills the host (or unit) handle: 1, or 0 when the directory is no
 * expansion-unit host or a step failed. */
int VELMEBoxHandleGet(const char *szSysDir, EBOX_HANDLE *pHandle, unsigned int hostNum);
/* Frees the chain of member handles. */
void VELMEBoxHandleFree(EBOX_HANDLE *pFirst);
int VELMEBoxUnitHandleGet(const char *szSysDir, EBOX_HANDLE *pHandle, unsigned int hostNum);
/* 1 and the key's value from the information file, else 0. */
int VELMEBoxPmInfoKeyGet(const char *szKey, const char *szInfoPath, char *szBuf, int cbBuf);
/* 1 and the host's `EMID` (`Unique`) value (cbBuf >= 32), else 0. */
int VELMEBoxHostInfoDeviceEmidGet(EBOX_HANDLE *pHandle, char *szBuf, int cbBuf);
int VELMEBoxHostInfoDeviceUniqueGet(EBOX_HANDLE *pHandle, char *szBuf, int cbBuf);
/* 1 when "0x%x" of the value was written to the GPIO file, else 0. */
int VELMEBoxPmGpioWrite(EBOX_HANDLE *pHandle, unsigned int value);
/* Read one register / write the output word in one GPIO write, under the
 * host's semaphore when bLock: 1, or 0 on failure. */
int VELMEBoxGpioInfoGet(int index, EBOX_HANDLE *pHandle, unsigned int *pValue, int bLock);
int VELMEBoxGpioInfoSet(int unused, EBOX_HANDLE *pHandle, unsigned int value, int bLock);
/* 1 and the host's semaphore id, else 0. */
int VELMEBox3xxxSemGet(EBOX_HANDLE *pHandle, int *pSemId);
/* 1 when the device id names that chip family, else 0. */
int VELMEBoxIs3xxxChip(const char *szDeviceId);
int VELMEBoxIs9705Chip(const char *szDeviceId);
/* Replaces the enumerated hosts by units (secondaries joined to theirs):
 * the number of units, or -1 for a null list. */
int VELMEBoxHostInfoMerge(EBOX_HOST_INFO **ppList);
/* Rebuilds the current output word from the input registers: 1, else 0. */
int VELMEBox3xxxAllInputInfoGet(EBOX_HANDLE *pHandle, unsigned int *pWord);

#ifdef __cplusplus
}
#endif

#endif
