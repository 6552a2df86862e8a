// The field getters: output first, then the task.
#include "common/diag.h"
#include "scheduler/task_internal.h"

VELM_SOURCE_NAME("sched_task_get");

using velm::scheduler::copy_text;

// Converts the field to int, so that one output type serves signed fields such as id and unsigned
// ones such as owner. The output is written only after both pointers pass their checks.
#define GET_NUMBER(fn, field)                                       \
    extern "C" int fn(int *pVal, const VELM_SCHED_TASK *pTask) {   \
        VLIBC_ARG_NONNULL(pVal, -1);                                \
        VLIBC_ARG_CHECK_TEXT(pTask != nullptr, "NULL != pTask", -1); \
        *pVal = static_cast<int>(pTask->field);                     \
        return 0;                                                   \
    }
// Only a stored 1 counts as set; 0, -1 and 2 all read as 0. The store converter of these fields
// accepts any number, so a loaded task can hold such values although SET_FLAG never stores them.
#define GET_FLAG(fn, field)                                         \
    extern "C" int fn(int *pVal, const VELM_SCHED_TASK *pTask) {   \
        VLIBC_ARG_NONNULL(pVal, -1);                                \
        VLIBC_ARG_CHECK_TEXT(pTask != nullptr, "NULL != pTask", -1); \
        *pVal = pTask->field == 1 ? 1 : 0;                          \
        return 0;                                                   \
    }
// The size is checked before the cast, since a negative cbBuf would become a huge size_t. A text
// that does not fit is cut and the call still returns 0: with cbBuf 4, "daily" arrives as "dai". A
// caller that needs the whole text must bring a buffer as large as the field.
#define GET_TEXT(fn, field)                                         \
    extern "C" int fn(char *szBuf, int cbBuf, const VELM_SCHED_TASK *pTask) { \
        VLIBC_ARG_NONNULL(szBuf, -1);                               \
        VLIBC_ARG_CHECK(0 < cbBuf, -1);                             \
        VLIBC_ARG_CHECK_TEXT(pTask != nullptr, "NULL != pTask", -1); \
        copy_text(szBuf, static_cast<size_t>(cbBuf), pTask->field); \
        return 0;                                                   \
    }
// A null task gives 0 here, not -1, because -1 would count as true in a C condition.
#define IS_TYPE(fn, value)                                          \
    extern "C" int fn(const VELM_SCHED_TASK *pTask) {               \
        VLIBC_ARG_NONNULL(pTask, 0);                                \
        return pTask->type == value ? 1 : 0;                        \
    }

// Each use expands to a whole exported C function, so the first argument is the symbol that
// callers link to and the second must be a member of VELM_SCHED_TASK.
GET_NUMBER(VELMSchedTaskGetBackend, backend)
GET_NUMBER(VELMSchedTaskGetID, id)
GET_NUMBER(VELMSchedTaskGetOwner, owner)
GET_NUMBER(VELMSchedTaskGetYear, startYear)
GET_NUMBER(VELMSchedTaskGetMonth, startMonth)
GET_NUMBER(VELMSchedTaskGetDay, startDay)
GET_NUMBER(VELMSchedTaskGetHour, runHour)
GET_NUMBER(VELMSchedTaskGetMin, runMin)
GET_NUMBER(VELMSchedTaskGetRepeatHour, repeatHour)
GET_NUMBER(VELMSchedTaskGetLastWorkHour, lastWorkHour)

GET_TEXT(VELMSchedTaskGetName, szName)
GET_TEXT(VELMSchedTaskGetNextTriggerTime, szNextTriggerTime)
GET_TEXT(VELMSchedTaskGetWeek, szWeek)
GET_TEXT(VELMSchedTaskGetEditDialog, szEditDialog)
GET_TEXT(VELMSchedTaskGetEditForm, szEditForm)
GET_TEXT(VELMSchedTaskGetApp, szApp)
GET_TEXT(VELMSchedTaskGetAppName, szAppName)
GET_TEXT(VELMSchedTaskGetAppArgs, szAppArgs)
GET_TEXT(VELMSchedTaskGetAction, szAction)
GET_TEXT(VELMSchedTaskGetCmd, szCmd)

GET_FLAG(VELMSchedTaskGetSimpleEditForm, simpleEditForm)
GET_FLAG(VELMSchedTaskGetListable, listable)
GET_FLAG(VELMSchedTaskGetCanEditName, canEditName)
GET_FLAG(VELMSchedTaskGetCanEditOwner, canEditOwner)
GET_FLAG(VELMSchedTaskGetCanRunAppSameTime, canRunAppSameTime)
GET_FLAG(VELMSchedTaskGetCanRunTaskSameTime, canRunTaskSameTime)
GET_FLAG(VELMSchedTaskGetCanRunFromUI, canRunFromUI)
GET_FLAG(VELMSchedTaskGetCanDeleteFromUI, canDeleteFromUI)
GET_FLAG(VELMSchedTaskGetCanEditFromUI, canEditFromUI)

extern "C" int VELMSchedTaskGetState(int *pVal, const VELM_SCHED_TASK *pTask) {
    // Reduces the state to on or off. Both VELM_SCHED_STATE_DISABLED and
    // VELM_SCHED_STATE_NOT_EXISTED give 0, so a caller cannot tell them apart here.
    VLIBC_ARG_NONNULL(pVal, -1);
    VLIBC_ARG_CHECK_TEXT(pTask != nullptr, "NULL != pTask", -1);
    *pVal = pTask->state == VELM_SCHED_STATE_ENABLED ? 1 : 0;
    return 0;
}

// The id -1 marks a task that has not been stored yet. VELMSchedTaskLoad answers it with defaults,
// and VELMSchedTaskSave creates such a task instead of editing it. A null task counts as not new.
extern "C" int VELMSchedTaskIsNew(const VELM_SCHED_TASK *pTask) {
    VLIBC_ARG_NONNULL(pTask, 0);
    return pTask->id == -1 ? 1 : 0;
}

// All five compare the same field, so at most one of them gives 1 for a task.
IS_TYPE(VELMSchedTaskIsTypeOnce, VELM_SCHED_TYPE_ONCE)
IS_TYPE(VELMSchedTaskIsTypeDaily, VELM_SCHED_TYPE_DAILY)
IS_TYPE(VELMSchedTaskIsTypeWeekly, VELM_SCHED_TYPE_WEEKLY)
IS_TYPE(VELMSchedTaskIsTypeMonthly, VELM_SCHED_TYPE_MONTHLY)
IS_TYPE(VELMSchedTaskIsTypeYearly, VELM_SCHED_TYPE_YEARLY)
