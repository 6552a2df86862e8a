#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "common/diag.h"
#include "scheduler/task_internal.h"
#include "velm/core/file.h"
#include "velm/core/strlist.h"

VELM_SOURCE_NAME("backend_velmschedule");

namespace {

// The lowest id from 1 up that `ids` (sorted) leaves free; stored ids below
// 1 are not task ids and must not make 0 or a negative id look free.
long lowest_free(const std::vector<long> &ids) {
    long next = 1;
    for (const long id : ids) {
        if (id == next) {
            ++next;
        } else if (id > next) {
            break;
        }
    }
    return next;
}

// Adds the ids the stored sections are named by, damaged sections (which
// the listing skips) included; false when the stored tasks cannot be read.
bool add_section_ids(std::vector<long> &ids) {
    const char *file = velm::scheduler::tasks_file();
    if (file == nullptr) return true;
    velm::SzListOwner sections(VLIBCSzListAlloc(1024));
    if (!sections) {
        VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
        return false;
    }
    const int count = VLIBCFileEnumSection(file, sections.addr());
    if (count < 0) return false;
    for (int i = 0; i < count; ++i) {
        const char *name = VLIBCSzListGet(sections.get(), i);
        char *end = nullptr;
        const long id = name ? std::strtol(name, &end, 10) : 0;
        if (name && end != name && *end == '\0') ids.push_back(id);
    }
    return true;
}

}  // namespace

// The lowest id that neither a listed task (its "id" key) nor a stored
// section's name holds: a section the listing skips, or one whose "id" key
// is not its name, never has its id handed out a second time.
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
    if (!add_section_ids(ids)) return -1;
    std::sort(ids.begin(), ids.end());
    *pID = lowest_free(ids);
    return 0;
}
