/*
 * Compares the secret database with its source file and, when it is stale, rebuilds it and reopens
 * it into the caller's pointer. The old handle stays open until the new one is ready, so it is
 * still usable after a failure.
 */
#include <fcntl.h>

#include "common/diag.h"
#include "internal.h"

VELM_SOURCE_NAME("user_secret_db_check_and_rebuild");

int VELMUserSecretDbCheckAndRebuild(VELM_USER_SECRET_DB **ppdbSecret) {
    VLIBC_ARG_CHECK_TEXT(ppdbSecret != nullptr && *ppdbSecret != nullptr,
                         "((void *)0) != ppdbSecret && ((void *)0) != *ppdbSecret", -1);
    const velm::accounts::SyncSource sources[] = {{(*ppdbSecret)->pdbSmb, velm::accounts::kSmbPasswdFile}};
    const int stale = velm::accounts::db_files_need_rebuild(velm::accounts::kUserSecretDbFiles, sources, 1);
    // Only a positive result leads to a rebuild; 0 and errors go straight back.
    if (stale <= 0) return stale;
    if (VELMUserSecretDbRebuild() != 0) {
        VELM_LOG(LOG_ERR, "Failed to rebuild DB " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    if (VELMUserSecretDbOpenFromFiles(ppdbSecret, O_RDWR, nullptr) != 0) {
        VELM_LOG(LOG_ERR, "Failed to open DB after rebuilt " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    return 0;
}
