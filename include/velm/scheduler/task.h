/* Scheduled tasks: the task record with its setters and getters, the task
 * store of the ordinary backend and its conversion, next trigger dates and
 * date helpers, and the task list sort. */
#ifndef VELM_SCHEDULER_TASK_H
#define VELM_SCHEDULER_TASK_H

#include <stddef.h>
#include <stdint.h>

#include "velm/core/strhash.h"
#include "velm/services/plugin.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The task store, its working copy (every read uses it) and the template of
 * the scratch copy of one write. */
#define VELM_SCHED_TASK_STORE_PATH "/usr/velm/etc/scheduled_tasks"
#define VELM_SCHED_TASK_WORKING_PATH "/tmp/scheduled_tasks"
#define VELM_SCHED_TASK_SCRATCH_TEMPLATE "/tmp/scheduled_tasks.tmp.XXXXXX"

#define VELM_SCHED_BACKEND_VELMSCHEDULE (-2)
#define VELM_SCHED_BACKEND_VELMAUTOPOWER (-3)

typedef enum {
    VELM_SCHED_STATE_DISABLED = 0,
    VELM_SCHED_STATE_ENABLED = 1,
    VELM_SCHED_STATE_NOT_EXISTED = 2
} VELM_SCHED_STATE;

typedef enum {
    VELM_SCHED_TYPE_ONCE = 0,
    VELM_SCHED_TYPE_DAILY = 1,
    VELM_SCHED_TYPE_WEEKLY = 2,
    VELM_SCHED_TYPE_MONTHLY = 3,
    VELM_SCHED_TYPE_YEARLY = 4
} VELM_SCHED_TYPE;

/* One task; lists are singly linked through pNext. */
typedef struct VELM_SCHED_TASK_S {
    struct VELM_SCHED_TASK_S *pNext;
    int32_t backend;      /* -2 velmschedule, -3 velmautopower */
    int32_t id;           /* -1: new, not stored yet */
    uint32_t owner;       /* user id */
    char szName[4096];
    char szNextTriggerTime[1024]; /* "%04u-%02u-%02u %02u:%02u" or "N/A" */
    int state;            /* VELM_SCHED_STATE */
    int type;             /* VELM_SCHED_TYPE */
    char szWeek[8];       /* '0'/'1' per weekday, Sunday first */
    uint32_t startYear;
    uint32_t startMonth;
    uint32_t startDay;
    uint32_t runHour;
    uint32_t runMin;
    uint32_t repeatHour;  /* 0: once a day */
    uint32_t lastWorkHour;
    char szEditDialog[1024];
    char szEditForm[1024];
    int simpleEditForm;
    int listable;
    int canEditName;
    int canEditOwner;
    int canRunAppSameTime;
    int canRunTaskSameTime;
    int canRunFromUI;
    int canDeleteFromUI;
    int canEditFromUI;
    char szApp[1024];
    char szAppName[1024];
    char szAppArgs[8192];
    char szAction[1024];
    char szCmd[16384];    /* plain text here, base64 in the store */
} VELM_SCHED_TASK;

/* Keeps a task of a list when it returns non-zero. */
typedef int (*VELM_SCHED_TASK_FILTER)(VELM_SCHED_TASK *pTask);

/* ---- record ---- */

/* A zeroed task of the ordinary backend filled with its defaults, or null. */
VELM_SCHED_TASK *VELMSchedTaskAlloc(void);
/* Frees one record (not the tasks behind it); null is accepted. */
void VELMSchedTaskFree(VELM_SCHED_TASK *pTask);
/* Frees every task of the list and sets the head to null. */
void VELMSchedTaskListFree(VELM_SCHED_TASK **ppTaskList);

/* Setters store unchanged numbers; texts are cut to the field's size - 1;
 * flags store value == 1. Setters and getters: 0, or -1 on a null argument
 * (the task then unchanged). */
int VELMSchedTaskSetBackend(VELM_SCHED_TASK *pTask, int iVal);
int VELMSchedTaskSetID(VELM_SCHED_TASK *pTask, int iVal);
int VELMSchedTaskSetOwner(VELM_SCHED_TASK *pTask, unsigned int uVal);
int VELMSchedTaskSetName(VELM_SCHED_TASK *pTask, const char *szVal);
int VELMSchedTaskSetState(VELM_SCHED_TASK *pTask, int iVal);
int VELMSchedTaskSetTypeOnce(VELM_SCHED_TASK *pTask);
int VELMSchedTaskSetTypeDaily(VELM_SCHED_TASK *pTask);
int VELMSchedTaskSetTypeWeekly(VELM_SCHED_TASK *pTask);
int VELMSchedTaskSetTypeMonthly(VELM_SCHED_TASK *pTask);
int VELMSchedTaskSetTypeYearly(VELM_SCHED_TASK *pTask);
int VELMSchedTaskSetWeek(VELM_SCHED_TASK *pTask, const char *szVal);
int VELMSchedTaskSetYear(VELM_SCHED_TASK *pTask, unsigned int uVal);
int VELMSchedTaskSetMonth(VELM_SCHED_TASK *pTask, unsigned int uVal);
int VELMSchedTaskSetDay(VELM_SCHED_TASK *pTask, unsigned int uVal);
int VELMSchedTaskSetHour(VELM_SCHED_TASK *pTask, unsigned int uVal);
int VELMSchedTaskSetMin(VELM_SCHED_TASK *pTask, unsigned int uVal);
int VELMSchedTaskSetRepeatHour(VELM_SCHED_TASK *pTask, unsigned int uVal);
int VELMSchedTaskSetLastWorkHour(VELM_SCHED_TASK *pTask, unsigned int uVal);
int VELMSchedTaskSetEditDialog(VELM_SCHED_TASK *pTask, const char *szVal);
int VELMSchedTaskSetEditForm(VELM_SCHED_TASK *pTask, const char *szVal);
int VELMSchedTaskSetSimpleEditForm(VELM_SCHED_TASK *pTask, int iVal);
int VELMSchedTaskSetListable(VELM_SCHED_TASK *pTask, int iVal);
int VELMSchedTaskSetCanEditName(VELM_SCHED_TASK *pTask, int iVal);
int VELMSchedTaskSetCanEditOwner(VELM_SCHED_TASK *pTask, int iVal);
int VELMSchedTaskSetCanRunAppSameTime(VELM_SCHED_TASK *pTask, int iVal);
int VELMSchedTaskSetCanRunTaskSameTime(VELM_SCHED_TASK *pTask, int iVal);
int VELMSchedTaskSetCanRunFromUI(VELM_SCHED_TASK *pTask, int iVal);
int VELMSchedTaskSetCanDeleteFromUI(VELM_SCHED_TASK *pTask, int iVal);
int VELMSchedTaskSetCanEditFromUI(VELM_SCHED_TASK *pTask, int iVal);
int VELMSchedTaskSetApp(VELM_SCHED_TASK *pTask, const char *szVal);
int VELMSchedTaskSetAppName(VELM_SCHED_TASK *pTask, const char *szVal);
int VELMSchedTaskSetAppArgs(VELM_SCHED_TASK *pTask, const char *szVal);
int VELMSchedTaskSetAction(VELM_SCHED_TASK *pTask, const char *szVal);
int VELMSchedTaskSetCmd(VELM_SCHED_TASK *pTask, const char *szVal);

int VELMSchedTaskGetBackend(int *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetID(int *pVal, const VELM_SCHED_TASK *pTask);
/* 1 when the id is -1, else 0 (also for a null task). */
int VELMSchedTaskIsNew(const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetOwner(int *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetName(char *szBuf, int cbBuf, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetNextTriggerTime(char *szBuf, int cbBuf, const VELM_SCHED_TASK *pTask);
/* *pVal is 1 when enabled. */
int VELMSchedTaskGetState(int *pVal, const VELM_SCHED_TASK *pTask);
/* 1 or 0 (also for a null task). */
int VELMSchedTaskIsTypeOnce(const VELM_SCHED_TASK *pTask);
int VELMSchedTaskIsTypeDaily(const VELM_SCHED_TASK *pTask);
int VELMSchedTaskIsTypeWeekly(const VELM_SCHED_TASK *pTask);
int VELMSchedTaskIsTypeMonthly(const VELM_SCHED_TASK *pTask);
int VELMSchedTaskIsTypeYearly(const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetWeek(char *szBuf, int cbBuf, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetYear(int *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetMonth(int *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetDay(int *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetHour(int *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetMin(int *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetRepeatHour(int *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetLastWorkHour(int *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetEditDialog(char *szBuf, int cbBuf, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetEditForm(char *szBuf, int cbBuf, const VELM_SCHED_TASK *pTask);
/* Flags: *pVal is 1 when the field equals 1. */
int VELMSchedTaskGetSimpleEditForm(int *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetListable(int *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetCanEditName(int *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetCanEditOwner(int *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetCanRunAppSameTime(int *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetCanRunTaskSameTime(int *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetCanRunFromUI(int *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetCanDeleteFromUI(int *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetCanEditFromUI(int *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetApp(char *szBuf, int cbBuf, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetAppName(char *szBuf, int cbBuf, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetAppArgs(char *szBuf, int cbBuf, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetAction(char *szBuf, int cbBuf, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetCmd(char *szBuf, int cbBuf, const VELM_SCHED_TASK *pTask);

/* ---- load and save through the owning backend ---- */

/* Id -1: the defaults of the task's backend; else the stored task. 0 / -1. */
int VELMSchedTaskLoad(long id, VELM_SCHED_TASK *pTask);
/* Id -1 creates the task, any other id rewrites it. 0 / -1; what a failure
 * leaves is the backend's (see velm/scheduler/backend.h). */
int VELMSchedTaskSave(VELM_SCHED_TASK *pTask);
/* Created by the task's backend: its result; -1 (VELMERR_NOT_FOUND) when no
 * backend takes it, after telling the "task_create" plug-ins. */
int VELMSchedTaskCreate(VELM_SCHED_TASK *pTask);
/* Rewrites the stored task through its backend, telling the "task_edit"
 * plug-ins before and after: the backend's result, or -1 (not written when
 * the stored task or the plug-ins' context could not be had). */
int VELMSchedTaskEdit(VELM_SCHED_TASK *pTask);
/* The defaults of the task's backend: the backend's result, or -1. */
int VELMSchedTaskGetDefault(VELM_SCHED_TASK *pTask);
/* Asks the backends in registry order. 0 / -1 (VELMERR_NOT_FOUND). */
int VELMSchedTaskGetByID(long id, VELM_SCHED_TASK *pTask);

/* ---- plug-ins told of task events ---- */

typedef struct {
    VLIB_PLUGIN *pPlugin;
    int result;                 /* passed as RESULT */
    VELM_SCHED_TASK *pOldTask;  /* the stored version, or null */
    VELM_SCHED_TASK *pNewTask;  /* the version being written, or null */
} VELM_SCHED_TASK_PLUGIN;

/* Prepares the context of a task event's plug-ins: 0 or -1; close with
 * VELMSchedTaskPluginExit (0, or -1 for a null context). */
int VELMSchedTaskPluginInit(VELM_SCHED_TASK_PLUGIN *pCtx, const char *szEvent, VELM_SCHED_TASK *pOldTask,
                            VELM_SCHED_TASK *pNewTask);
/* Runs the stage's scripts (VLIB_PLUGIN_ACTION_PRE or _POST) with the tasks
 * as arguments: their result, or -1. */
int VELMSchedTaskPluginRun(int iStage, VELM_SCHED_TASK_PLUGIN *pCtx);
int VELMSchedTaskPluginExit(VELM_SCHED_TASK_PLUGIN *pCtx);

/* ---- store keys and conversion ---- */

typedef struct {
    int value;
    const char *szName;
} VELM_SCHED_ENUM;

extern const VELM_SCHED_ENUM VELMSchedStateEnum[];
extern const VELM_SCHED_ENUM VELMSchedTypeEnum[];

typedef enum {
    VELM_SCHED_PARAM_SIGNED = 0,
    VELM_SCHED_PARAM_UNSIGNED = 1,
    VELM_SCHED_PARAM_TEXT = 2,
    VELM_SCHED_PARAM_ENUM = 3
} VELM_SCHED_PARAM_KIND;

/* One store key and the task field behind it; a table ends at a row
 * without a key. */
typedef struct {
    const char *szKey;
    int bConvert;               /* takes part in conversion */
    int bRequired;              /* a stored task without it is rejected */
    const char *szDefault;      /* taken when the key is absent */
    int kind;                   /* VELM_SCHED_PARAM_KIND */
    size_t offset;              /* of the field in VELM_SCHED_TASK */
    int cbField;                /* texts: size of the field */
    const VELM_SCHED_ENUM *pEnum;
    /* number to text: 0 / -1 */
    int (*ToHashStr)(const void *pField, char *szBuf, int cbBuf);
    /* text to number: 0 / -1 */
    int (*fnFromHashStr)(const char *szVal, void *pField);
    /* negative, 0 or positive */
    int (*compare)(const void *pField1, const void *pField2);
} VELM_SCHED_PARAM;

#define VELM_SCHED_PARAM_COUNT 31
extern const VELM_SCHED_PARAM parm_table[];

/* The name of the value, or null (VELMERR_NOT_FOUND). */
const char *VELMSchedEnumToName(const VELM_SCHED_ENUM *enum_list, int value);
/* The value of the name (exact match), or -1 (VELMERR_NOT_FOUND). */
int VELMSchedEnumFromName(const VELM_SCHED_ENUM *enum_list, const char *szName);

/* Fills the task from one stored section / a hash from the task (emptied
 * first): 0 or -1. */
int VELMSchedTaskConvertFromHash(VELM_SCHED_TASK *pTask, const VLIBCSzHash *pHash);
int VELMSchedTaskConvertToHash(VLIBCSzHash **ppHash, const VELM_SCHED_TASK *pTask);

/* ---- the ordinary backend's task store ---- */

/* Appends the stored tasks (reverse section order) to the list: their
 * number, or -1. */
int velmschedule_list(VELM_SCHED_TASK **ppTaskList, VELM_SCHED_TASK_FILTER fnFilter);
/* 1 found, 0 not stored, -1 error. */
int velmschedule_get_by_id(long id, VELM_SCHED_TASK *pTask);
/* The lowest free id from 1 up; 0 / -1. */
int velmschedule_next_id(long *pID);
/* Writes the task's section (pTask given) or removes it (null): 1 written,
 * 0 nothing to do, -1 error (the store may then be partly written: it is
 * copied in place). */
int velmschedule_conf_set(long id, const VELM_SCHED_TASK *pTask);

/* ---- dates ---- */

typedef struct {
    uint32_t year;    /* full, e.g. 2012 */
    uint32_t month;   /* 1-12 */
    uint32_t day;     /* 1-31 */
    uint32_t weekday; /* 0-6, 0 = Sunday */
    uint32_t hour;
    uint32_t minute;
} VELM_SCHED_DATE;

/* Sets the task's next trigger time from the current local time: 0 or -1. */
int VELMSchedTaskTriggerDateGet(VELM_SCHED_TASK *pTask);
/* The current local date and time; making a date valid and setting its
 * weekday: 0 or -1. */
int VELMSchedDateGet(VELM_SCHED_DATE *pDate);
int VELMSchedDateNormalize(VELM_SCHED_DATE *pDate);
/* -1, 0 or 1 by year, month, day; -1 also for a null date. */
int VELMSchedDateCompare(const VELM_SCHED_DATE *pDate1, const VELM_SCHED_DATE *pDate2);
/* "H:MM", "HH:MM", "H:M" into hour and minute: 0, or -1 for another text. */
int VELMSchedTimeParse(const char *szTimeOrg, VELM_SCHED_DATE *pDate);
/* "YYYY/M/D" to "YYYY/MM/DD" into year, month and day: 0 or -1. */
int VELMSchedDateParse(const char *szDateOrg, VELM_SCHED_DATE *pDate);
/* Results live in static buffers overwritten by the next call. */
const char *VELMSchedListToMask(const char *szList, const char *const *rgszNames, int cNames);
const char *VELMSchedMaskToList(const char *szMask, const char *const *rgszNames, int cchMin);
/* Seeds rand() once per process with the time and the pid. */
void VELMSchedRandomInit(void);

/* ---- list sort ---- */

/* Sorts by the field of the key's row; iOrder 1: ascending; any other value:
 * descending. 0, or -1 (also for an unknown key). */
int VELMSchedTaskListSort(VELM_SCHED_TASK **pTaskList, const char *szKey, int iOrder);
/* Sorts by the field of parm_table row idx: 0 or -1. */
int VELMSchedTaskListSortByIndex(VELM_SCHED_TASK **pTaskList, int idx, int iOrder);
/* Compares the field of row idx: negative, 0 or positive (-1 for a null task). */
int VELMSchedTaskCompare(const VELM_SCHED_TASK *pTask1, const VELM_SCHED_TASK *pTask2, int idx);

#ifdef __cplusplus
}
#endif

#endif
