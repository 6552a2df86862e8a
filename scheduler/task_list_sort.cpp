/*
 * Sorts a linked task list by one row of parm_table, relinking the nodes in place, so pointers to
 * the tasks stay valid. VELMSchedTaskListSort turns a key into its row index and hands over to
 * VELMSchedTaskListSortByIndex, which gathers the nodes in a vector, sorts them and rewrites the
 * links and the head.
 */
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "common/diag.h"
#include "velm/scheduler/task.h"

VELM_SOURCE_NAME("sched_task_list_sort");

extern "C" int VELMSchedTaskListSortByIndex(VELM_SCHED_TASK **pTaskList, int idx, int iOrder) {
    VLIBC_ARG_NONNULL(pTaskList, -1);
    VLIBC_ARG_CHECK_TEXT(*pTaskList != nullptr, "NULL != *pTaskList", -1);
    VLIBC_ARG_CHECK(0 <= idx && idx < VELM_SCHED_PARAM_COUNT, -1);
    int count = 0;
    for (const VELM_SCHED_TASK *t = *pTaskList; t != nullptr; t = t->pNext) ++count;
    std::vector<VELM_SCHED_TASK *> tasks;
    try {
        // Reserved before any link changes, so a failure here leaves the list as it was.
        tasks.reserve(static_cast<size_t>(count));
    } catch (const std::bad_alloc &) {
        VELM_LOG(LOG_ERR, "calloc [%d] failed. %m", count);
        return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    }
    for (VELM_SCHED_TASK *t = *pTaskList; t != nullptr; t = t->pNext) tasks.push_back(t);
    // Stable: equal tasks keep their order (before a descending reversal).
    std::stable_sort(tasks.begin(), tasks.end(), [idx](const VELM_SCHED_TASK *a, const VELM_SCHED_TASK *b) {
        return VELMSchedTaskCompare(a, b, idx) < 0;
    });
    // Order 1 is ascending, any other value descending. The reversal also turns ties around: equal
    // tasks A, B come out as B, A.
    if (iOrder != 1) std::reverse(tasks.begin(), tasks.end());
    for (size_t i = 0; i + 1 < tasks.size(); ++i) tasks[i]->pNext = tasks[i + 1];
    // The last node may have had a successor before the sort; keeping that link would make the
    // list circular.
    tasks.back()->pNext = nullptr;
    *pTaskList = tasks.front();
    return 0;
}

extern "C" int VELMSchedTaskListSort(VELM_SCHED_TASK **pTaskList, const char *szKey, int iOrder) {
    VLIBC_ARG_NONNULL(pTaskList, -1);
    VLIBC_ARG_CHECK_TEXT(szKey != nullptr, "NULL != szKey", -1);
    // An empty list needs no sorting, while VELMSchedTaskListSortByIndex would refuse it. The key
    // is not looked up in this case.
    if (*pTaskList == nullptr) return 0;
    for (int i = 0; parm_table[i].szKey != nullptr; ++i) {
        if (strcmp(parm_table[i].szKey, szKey) == 0) return VELMSchedTaskListSortByIndex(pTaskList, i, iOrder);
    }
    return -1;
}
