#include <cstdlib>

#include "common/chain.h"
#include "velm/scheduler/task.h"

// Records are plain zeroed heap blocks, whoever allocated them.
extern "C" void VELMSchedTaskFree(VELM_SCHED_TASK *pTask) { free(pTask); }

extern "C" void VELMSchedTaskListFree(VELM_SCHED_TASK **ppTaskList) {
    if (ppTaskList == nullptr) return;
    velm::free_chain(*ppTaskList);
    *ppTaskList = nullptr;
}
