/*
 * Stores in each database the sync time of the source file it was built from, and stops with -1 at
 * the first failure.
 */
#include "common/diag.h"
#include "internal.h"

VELM_SOURCE_NAME("user_db_sync_time_set");

int VELMUserDbSyncTimeSet(VELM_USER_DB *pdbUser) {
    using namespace velm::accounts;
    VLIBC_ARG_NONNULL(pdbUser, -1);
    const SyncSource sources[] = {
        {pdbUser->pdbName, kPasswdFile},  {pdbUser->pdbMisc, kUserConfFile}, {pdbUser->pdbAppPrivilege, kAppPrivilegeFile},
        {pdbUser->pdbUid, kPasswdFile},   {pdbUser->pdbShadow, kShadowFile},
    };
    for (const SyncSource &s : sources) {
        if (sync_time_set(s.db, s.source) != 0) return -1;
    }
    // The name database gets a second stamp because LDAP users are stored in it next to the passwd
    // lines.
    return ldap_sync_time_set(pdbUser->pdbName, kLdapUserFile);
}

int VELMUserSecretDbSyncTimeSet(VELM_USER_SECRET_DB *pdbSecret) {
    VLIBC_ARG_NONNULL(pdbSecret, -1);
    return velm::accounts::sync_time_set(pdbSecret->pdbSmb, velm::accounts::kSmbPasswdFile);
}
