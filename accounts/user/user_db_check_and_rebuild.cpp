/*
 * Compares the open user databases with their source files and, when they are stale, rebuilds them
 * and reopens them into the caller's pointer.
 */
#include <fcntl.h>

#include "common/diag.h"
#include "internal.h"

VELM_SOURCE_NAME("user_db_check_and_rebuild");

int VELMUserDbCheckAndRebuild(VELM_USER_DB **ppdbUser) {
    VLIBC_ARG_CHECK_TEXT(ppdbUser != nullptr && *ppdbUser != nullptr, "((void *)0) != ppdbUser && ((void *)0) != *ppdbUser", -1);
    const VELM_USER_DB *db = *ppdbUser;
    // The uid database has no row because it is filled from the same passwd lines as pdbName.
    const velm::accounts::SyncSource sources[] = {
        {db->pdbName, velm::accounts::kPasswdFile},
        {db->pdbMisc, velm::accounts::kUserConfFile},
        {db->pdbAppPrivilege, velm::accounts::kAppPrivilegeFile},
        {db->pdbShadow, velm::accounts::kShadowFile},
    };
    const int stale = velm::accounts::db_files_need_rebuild(velm::accounts::kUserDbFiles, sources, 4);
    // Zero means up to date and a negative value an error; both go back unchanged.
    if (stale <= 0) return stale;
    if (VELMUserDbRebuild() != 0) {
        VELM_LOG(LOG_ERR, "Failed to rebuild DB " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    // A successful reopen frees the old handle, so db must not be used after this call.
    if (VELMUserDbOpenFromFiles(ppdbUser, O_RDWR, nullptr) != 0) {
        VELM_LOG(LOG_ERR, "Failed to open DB after rebuilt " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    return 0;
}
