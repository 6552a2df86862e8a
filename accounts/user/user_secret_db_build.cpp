/*
 * Fills the secret database from the SMB password file without an insert callback, then sets its
 * sync time, which a failed fill never reaches.
 */
#include "common/diag.h"
#include "internal.h"

VELM_SOURCE_NAME("user_secret_db_build");

int VELMUserSecretDbBuild(VELM_USER_SECRET_DB *pdbSecret) {
    VLIBC_ARG_NONNULL(pdbSecret, -1);
    if (VELMDbBuildFromConf(pdbSecret->pdbSmb, velm::accounts::kSmbPasswdFile, 7, nullptr, nullptr) != 0) {
        VELM_LOG(LOG_ERR, "VELMDbBuildFromConf(%s) failed " VELM_ERR_FMT, velm::accounts::kSmbPasswdFile,
                 VELM_ERR_ARGS);
        return -1;
    }
    return VELMUserSecretDbSyncTimeSet(pdbSecret);
}
