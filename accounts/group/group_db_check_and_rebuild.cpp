/*
 * Brings an open group handle up to date: when the databases need it, they are rebuilt and the
 * handle is replaced by a newly opened one.
 */
#include <fcntl.h>

#include "../user/internal.h"
#include "common/diag.h"
#include "velm/accounts/group.h"

VELM_SOURCE_NAME("group_db_check_and_rebuild");

int VELMGroupDbCheckAndRebuild(VELM_GROUP_DB **ppdbGroup) {
    VLIBC_ARG_CHECK_TEXT(ppdbGroup != nullptr && *ppdbGroup != nullptr,
                         "((void *)0) != ppdbGroup && ((void *)0) != *ppdbGroup", -1);
    const velm::accounts::SyncSource sources[] = {
        {(*ppdbGroup)->pdbName, velm::accounts::kGroupFile},
        {(*ppdbGroup)->pdbDesc, velm::accounts::kGroupDescFile},
    };
    const int stale = velm::accounts::db_files_need_rebuild(velm::accounts::kGroupDbFiles, sources, 2);
    // Zero means nothing to do, and a negative result is passed on as the failure.
    if (stale <= 0) return stale;
    if (VELMGroupDbRebuild() != 0) {
        VELM_LOG(LOG_ERR, "Failed to rebuild DB " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    // If this open fails, the caller still holds the old handle, which remains theirs to close.
    if (VELMGroupDbOpenFromFiles(ppdbGroup, O_RDWR, nullptr) != 0) {
        VELM_LOG(LOG_ERR, "Failed to open DB after rebuilt " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    return 0;
}
