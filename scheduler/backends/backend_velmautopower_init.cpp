/*
 * Fills the backend's function table so that the scheduler can call the power functions through
 * pointers. A name other than "velmautopower" is refused before any field is written.
 */
#include <cstring>

#include "common/diag.h"
#include "velm/scheduler/backend.h"

VELM_SOURCE_NAME("backend_velmautopower");

extern "C" int velmautopower_init(const char *szName, VELM_SCHED_BACKEND *pBackend) {
    VLIBC_ARG_NONNULL(szName, -1);
    VLIBC_ARG_CHECK_TEXT(pBackend != nullptr, "NULL != pBackend", -1);
    if (strcmp(szName, "velmautopower") != 0) {
        VELM_LOG(LOG_ERR, "backend name is mismatch for velmautopower!! [%s]", szName);
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    // Keeps the caller's pointer, not a copy, so the string must outlive the table.
    pBackend->szName = szName;
    pBackend->sync_all = velmautopower_sync;
    pBackend->create = velmautopower_create;
    pBackend->edit = velmautopower_edit;
    pBackend->delete_by_id = velmautopower_remove;
    pBackend->get_default = velmautopower_get_default;
    pBackend->owns_id = velmautopower_owns_id;
    pBackend->get_by_id = velmautopower_get_by_id;
    pBackend->run = velmautopower_run;
    pBackend->list = velmautopower_list;
    return 0;
}
