/* The automatic power schedule: its file "/etc/power_sched.conf", the
 * programming of the power-on times into the hardware-control device, the
 * board's energy-saving bits and the power-controller commands. */
#ifndef VELM_SCHEDULER_POWER_H
#define VELM_SCHEDULER_POWER_H

#include <stdint.h>
#include <stdio.h>

#include "velm/core/layout.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_POWER_SCHED_PATH "/etc/power_sched.conf"
#define VELM_POWER_SECTION_ON "Power On schedule"
#define VELM_POWER_SECTION_OFF "Power Off schedule"
/* Entries per section that the readers take and the hardware holds. */
#define VELM_POWER_ENTRY_MAX 100

/* Section argument of the file operations: 0 power-on, non-zero power-off. */
#define VELM_POWER_ON 0
#define VELM_POWER_OFF 1

/* One power schedule. */
typedef struct {
    uint8_t enabled; /* 1 = on */
    uint8_t weekdays; /* bit i = weekday i, 0 = Sunday */
    uint8_t hour;
    uint8_t minute;
} AUTO_POWER_ENTRY;

/* One programmed power-on time. */
typedef struct {
    uint8_t minute;
    uint8_t hour;
    uint8_t weekdays;
} AUTO_POWER_ON_TIME;

/* The power-on schedule as the hardware takes it (sent big-endian). */
typedef struct {
    int32_t count;   /* entries used, 0-100 */
    int32_t enabled; /* 1 when count > 0; times are then local and sent as UTC */
    AUTO_POWER_ON_TIME entries[VELM_POWER_ENTRY_MAX];
} AUTO_POWER_ON_RECORD;

#ifdef VELM_APPLIANCE_LAYOUT /* the hardware-control device's record */
VELM_LAYOUT_ASSERT(sizeof(AUTO_POWER_ON_TIME) == 3);
VELM_LAYOUT_ASSERT(offsetof(AUTO_POWER_ON_RECORD, enabled) == 4);
VELM_LAYOUT_ASSERT(offsetof(AUTO_POWER_ON_RECORD, entries) == 8);
VELM_LAYOUT_ASSERT(sizeof(AUTO_POWER_ON_RECORD) == 308);
#endif

/* Power-controller command codes in use; the controller knows more. */
#define VELM_POWER_CMD_SCHEDULE_SET   0x5700 /* after a schedule with entries */
#define VELM_POWER_CMD_SCHEDULE_RESET 0x5701 /* after an empty schedule */
/* Data bytes a controller command carries at most. */
#define VELM_POWER_CMD_DATA_MAX 127

/* Reads up to `max` entries of a section: the number read, 0 when the file
 * is missing, -1 when it cannot be read or lacks the section's header. */
int VELMAutoPowerConfGet(int section, int max, AUTO_POWER_ENTRY *pEntries);
/* Replaces one section, keeping the other: entries written in both, or -1
 * (the file is copied in place: a failed copy can leave it partly written). */
int VELMAutoPowerConfSet(int section, int count, const AUTO_POWER_ENTRY *pEntries);
/* Writes a section's header line and its entries to the stream: 0 or -1. */
int VELMAutoPowerConfSectionWrite(FILE *fp, int section, int count, const AUTO_POWER_ENTRY *pEntries);

/* Programs the file's enabled power-on entries into the hardware: 0 or -1. */
int VELMExternalAutoPowerOnSet(void);
/* Sets or clears the energy-saving bits by what may wake the appliance: 0 or -1. */
int VELMExternalModifyEupStatus(void);
/* Sets (on non-zero) or clears the energy-saving bits: 0 or -1. */
int VELMExternalSuperioEupControl(int on);
/* Writes the record (local times) to the device and tells the controller: 0 or -1. */
int VELMExternalAutoPowerOnHwSet(const AUTO_POWER_ON_RECORD *pRecord);

/* Number of internal LAN ports. */
int VELMLanPortCountGet(void);
/* 1 when wake-on-LAN is set on the interface, else 0. */
int VELMNetWolIsEnabled(const char *szIfName);

/* Sends a power-controller command: 0 or -1 (through the device: the
 * request's result). */
int VELMPowerCtrlCmdSend(int code, int length, const void *pData);
/* Sets the controller's serial line up (9600 8N1, raw): 0 or -1. */
int VELMUart2LineSetup(int fd);
/* 1 when the controller is reached over the serial line, else 0. */
int VELMUart2IsSupported(void);

#ifdef __cplusplus
}
#endif

#endif
