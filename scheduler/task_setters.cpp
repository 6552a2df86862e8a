// The field setters: numbers stored unchanged, texts cut to the field,
// flags stored as value == 1.
#include "common/diag.h"
#include "scheduler/task_internal.h"

VELM_SOURCE_NAME("sched_task_get");

using velm::scheduler::copy_text;

// The argument type is given for each field: int for backend and id, where -1 has a use, and
// unsigned int for the rest. Nothing is range-checked, so month 13 is stored as 13.
#define SET_NUMBER(fn, type, field)                             \
    extern "C" int fn(VELM_SCHED_TASK *pTask, type val) {       \
        VLIBC_ARG_NONNULL(pTask, -1);                           \
        pTask->field = val;                                     \
        return 0;                                               \
    }
// The same rule as GET_FLAG: 2 or -1 is stored as 0, so callers must pass exactly 1 to set a flag,
// not just a non-zero value.
#define SET_FLAG(fn, field)                                     \
    extern "C" int fn(VELM_SCHED_TASK *pTask, int val) {        \
        VLIBC_ARG_NONNULL(pTask, -1);                           \
        pTask->field = val == 1 ? 1 : 0;                        \
        return 0;                                               \
    }
// sizeof gives the bound only because the fields are arrays inside the task; for a pointer member
// it would be the size of the pointer. A text that is too long is cut and the call still returns
// 0. Null is refused, so a field is emptied by passing an empty text.
#define SET_TEXT(fn, field)                                     \
    extern "C" int fn(VELM_SCHED_TASK *pTask, const char *szVal) { \
        VLIBC_ARG_NONNULL(pTask, -1);                           \
        VLIBC_ARG_NONNULL(szVal, -1);                           \
        copy_text(pTask->field, sizeof(pTask->field), szVal);   \
        return 0;                                               \
    }
// The value is fixed by the macro, so a caller cannot store a type outside the enum this way. Only
// the type changes: making a task weekly leaves its szWeek and start date as they were.
#define SET_TYPE(fn, value)                                     \
    extern "C" int fn(VELM_SCHED_TASK *pTask) {                 \
        VLIBC_ARG_NONNULL(pTask, -1);                           \
        pTask->type = value;                                    \
        return 0;                                               \
    }

// The setters change only the task in memory; VELMSchedTaskSave passes it on to be stored. The id
// decides what that does: with -1 the task is created, with another id the stored task is edited.
// The backend field chooses who handles the edit.
SET_NUMBER(VELMSchedTaskSetBackend, int, backend)
SET_NUMBER(VELMSchedTaskSetID, int, id)
SET_NUMBER(VELMSchedTaskSetOwner, unsigned int, owner)
SET_NUMBER(VELMSchedTaskSetYear, unsigned int, startYear)
SET_NUMBER(VELMSchedTaskSetMonth, unsigned int, startMonth)
SET_NUMBER(VELMSchedTaskSetDay, unsigned int, startDay)
SET_NUMBER(VELMSchedTaskSetHour, unsigned int, runHour)
SET_NUMBER(VELMSchedTaskSetMin, unsigned int, runMin)
SET_NUMBER(VELMSchedTaskSetRepeatHour, unsigned int, repeatHour)
SET_NUMBER(VELMSchedTaskSetLastWorkHour, unsigned int, lastWorkHour)

SET_TEXT(VELMSchedTaskSetName, szName)
SET_TEXT(VELMSchedTaskSetWeek, szWeek)
SET_TEXT(VELMSchedTaskSetEditDialog, szEditDialog)
SET_TEXT(VELMSchedTaskSetEditForm, szEditForm)
SET_TEXT(VELMSchedTaskSetApp, szApp)
SET_TEXT(VELMSchedTaskSetAppName, szAppName)
SET_TEXT(VELMSchedTaskSetAppArgs, szAppArgs)
SET_TEXT(VELMSchedTaskSetAction, szAction)
SET_TEXT(VELMSchedTaskSetCmd, szCmd)

SET_FLAG(VELMSchedTaskSetSimpleEditForm, simpleEditForm)
SET_FLAG(VELMSchedTaskSetListable, listable)
SET_FLAG(VELMSchedTaskSetCanEditName, canEditName)
SET_FLAG(VELMSchedTaskSetCanEditOwner, canEditOwner)
SET_FLAG(VELMSchedTaskSetCanRunAppSameTime, canRunAppSameTime)
SET_FLAG(VELMSchedTaskSetCanRunTaskSameTime, canRunTaskSameTime)
SET_FLAG(VELMSchedTaskSetCanRunFromUI, canRunFromUI)
SET_FLAG(VELMSchedTaskSetCanDeleteFromUI, canDeleteFromUI)
SET_FLAG(VELMSchedTaskSetCanEditFromUI, canEditFromUI)

// Only 1 enables; anything else disables.
extern "C" int VELMSchedTaskSetState(VELM_SCHED_TASK *pTask, int iVal) {
    // VELMSchedTaskGetState reads back 1 or 0 accordingly.
    VLIBC_ARG_NONNULL(pTask, -1);
    // The enum constant is stored rather than iVal, so callers need not know its number.
    // VELM_SCHED_STATE_NOT_EXISTED cannot be set through this function.
    pTask->state = iVal == 1 ? VELM_SCHED_STATE_ENABLED : VELM_SCHED_STATE_DISABLED;
    return 0;
}

// All five write the same field, so the last call wins: daily followed by once leaves the task as
// once.
SET_TYPE(VELMSchedTaskSetTypeOnce, VELM_SCHED_TYPE_ONCE)
SET_TYPE(VELMSchedTaskSetTypeDaily, VELM_SCHED_TYPE_DAILY)
SET_TYPE(VELMSchedTaskSetTypeWeekly, VELM_SCHED_TYPE_WEEKLY)
SET_TYPE(VELMSchedTaskSetTypeMonthly, VELM_SCHED_TYPE_MONTHLY)
SET_TYPE(VELMSchedTaskSetTypeYearly, VELM_SCHED_TYPE_YEARLY)
