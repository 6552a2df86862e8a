/*
 * Checks that the requested name is the one this backend answers to, then fills the caller's table
 * with its functions.
 */
#include <cstring>

#include "common/diag.h"
#include "velm/scheduler/backend.h"

VELM_SOURCE_NAME("backend_velmschedule");

extern "C" int velmschedule_init(const char *szName, VELM_SCHED_BACKEND *pBackend) {
    VLIBC_ARG_NONNULL(szName, -1);
    VLIBC_ARG_CHECK_TEXT(pBackend != nullptr, "NULL != pBackend", -1);
    // The comparison is exact and case-sensitive, and a mismatch returns before the table is
    // touched, so its earlier contents stay as they were.
    if (strcmp(szName, "velmschedule") != 0) {
        VELM_LOG(LOG_ERR, "backend name is mismatch for velmschedule!! [%s]", szName);
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    pBackend->szName = szName;
    pBackend->sync_all = velmschedule_sync;
    pBackend->create = velmschedule_create;
    pBackend->edit = velmschedule_edit;
    pBackend->delete_by_id = velmschedule_remove;
    pBackend->get_default = velmschedule_get_default;
    pBackend->owns_id = nullptr;  // every id is looked up in the task store first
    pBackend->get_by_id = velmschedule_get_by_id;
    pBackend->run = velmschedule_run;
    pBackend->list = velmschedule_list;
    return 0;
}
