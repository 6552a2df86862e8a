#include <algorithm>
#include <new>
#include <vector>

#include "common/diag.h"
#include "scheduler/task_internal.h"

VELM_SOURCE_NAME("backend_velmschedule");

extern "C" int velmschedule_next_id(long *pID) {
    VLIBC_ARG_NONNULL(pID, -1);
    velm::SchedTaskListOwner tasks;
    const int count = velmschedule_list(tasks.addr(), nullptr);
    if (count < 0) return -1;
    std::vector<long> ids;
    try {
        ids.reserve(static_cast<size_t>(count));
    } catch (const std::bad_alloc &) {
        VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
        VELM_LOG(LOG_ERR, "Alloc id slot failed. num:[%d] " VELM_ERR_FMT, count, VELM_ERR_ARGS);
        return -1;
    }
    for (const VELM_SCHED_TASK *t = tasks.get(); t != nullptr; t = t->pNext) ids.push_back(t->id);
    std::sort(ids.begin(), ids.end());
    // The lowest free id from 1 up; stored ids below 1 are not task ids and
    // must not make 0 or a negative id look free.
    long next = 1;
    for (const long id : ids) {
        if (id == next) {
            ++next;
        } else if (id > next) {
            break;
        }
    }
    *pID = next;
    return 0;
}
