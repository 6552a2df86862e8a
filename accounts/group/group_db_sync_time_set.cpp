/*
 * Records the sync time of each group database against its source file, stopping at the first
 * failure.
 */
#include "../user/internal.h"
#include "common/diag.h"
#include "velm/accounts/group.h"

VELM_SOURCE_NAME("group_db_sync_time_set");

int VELMGroupDbSyncTimeSet(VELM_GROUP_DB *pdbGroup) {
    using namespace velm::accounts;
    VLIBC_ARG_NONNULL(pdbGroup, -1);
    const SyncSource sources[] = {
        {pdbGroup->pdbName, kGroupFile}, {pdbGroup->pdbDesc, kGroupDescFile}, {pdbGroup->pdbId, kGroupFile}};
    for (const SyncSource &s : sources) {
        if (sync_time_set(s.db, s.source) != 0) return -1;
    }
    // The LDAP file's time goes into the name database, which also holds its groups.
    return ldap_sync_time_set(pdbGroup->pdbName, kLdapGroupFile);
}
