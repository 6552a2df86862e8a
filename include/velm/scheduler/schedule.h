/* Single command lines of the system crontab "/etc/crontab" and the reload
 * of crond. */
#ifndef VELM_SCHEDULER_SCHEDULE_H
#define VELM_SCHEDULER_SCHEDULE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_CRONTAB_PATH "/etc/crontab"
#define VELM_CROND_PID_PATH "/var/run/crond.pid"

/* Longest line (newline not counted) written to the crontab. */
#define VELM_SCHEDULE_LINE_MAX 1023
#define VELM_SCHEDULE_EVERY_DAY 0x7f

/* One crontab schedule; the caller clears it to zero before use. */
typedef struct {
    uint32_t uWeekdays;   /* bit i = day i of the week, 0 = Sunday; 0x7f every day */
    int iHour;            /* first hour of the day, 0-23 */
    int iInterval;        /* repeat interval in hours, 0-23; 0 = once a day */
    int iLastHour;        /* last hour of a repeating run, not below iHour */
    int iMinute;          /* 0-59 */
    int iRunsPerDay;      /* filled by VELMScheduleGet only */
    char szCommand[1024]; /* the line's command */
} VELMSCHEDULE, *PVELMSCHEDULE;

/* The writers edit "/etc/crontab" through the core line editors: after -1
 * the file is as it was, or holds the new line without crond having been
 * told (the next signal makes it read the file). */

/* Reads the first line running the command: 1 found, 0 no line, -1 error.
 * The record's command becomes the first word of the line's command. */
int VELMScheduleGet(const char *szCommand, PVELMSCHEDULE pSchedule);
/* Writes the schedule (appended, or in place of the command's line when
 * bAppend is 0) and signals crond; 0 or -1. */
int VELMScheduleSet(PVELMSCHEDULE pSchedule, int bAppend);
/* VELMScheduleSet without the signal. */
int VELMScheduleSetNoHup(PVELMSCHEDULE pSchedule, int bAppend);
/* Removes the first line running the command and signals crond; 0 or -1. */
int VELMScheduleRemove(const char *szCommand);
/* VELMScheduleRemove without the signal. */
int VELMScheduleRemoveNoHup(const char *szCommand);
/* Replaces (szLine NULL: removes) the first line running the command or
 * appends szLine; signals crond when bHup is 1; 0 or -1. */
int VELMUpdateCrontab(const char *szCommand, const char *szLine, int bHup);

#ifdef __cplusplus
}
#endif

#endif
