/*
 * Compares two tasks by one field: idx picks a row of parm_table, which supplies the field's
 * offset and the compare function.
 */
#include "common/diag.h"
#include "velm/scheduler/task.h"

VELM_SOURCE_NAME("sched_task_list_sort");

extern "C" int VELMSchedTaskCompare(const VELM_SCHED_TASK *pTask1, const VELM_SCHED_TASK *pTask2, int idx) {
    VLIBC_ARG_NONNULL(pTask1, -1);
    VLIBC_ARG_CHECK_TEXT(pTask2 != nullptr, "NULL != pTask2", -1);
    // A row number outside the table would read past it.
    VLIBC_ARG_CHECK(0 <= idx && idx < VELM_SCHED_PARAM_COUNT, -1);
    const VELM_SCHED_PARAM &row = parm_table[idx];
    // The offset counts bytes, so the task pointer must become a byte pointer before the addition.
    const auto *a = reinterpret_cast<const unsigned char *>(pTask1) + row.offset;
    const auto *b = reinterpret_cast<const unsigned char *>(pTask2) + row.offset;
    return row.compare(a, b);
}
