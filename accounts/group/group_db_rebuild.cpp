/*
 * Rebuilds the group database files by giving rebuild_db_files a callback that creates and fills a
 * set where it is told.
 */
#include <fcntl.h>

#include "../user/internal.h"
#include "velm/accounts/group.h"

namespace {

int build_into(const velm::accounts::DbFilesAt &at) {
    VELM_GROUP_DB *pdb_group = nullptr;
    if (velm::accounts::group_db_open_at(&pdb_group, O_RDWR | O_CREAT, at) != 0) return -1;
    const int ret = VELMGroupDbBuild(pdb_group);
    // Closed whether or not the build succeeded.
    VELMGroupDbClose(pdb_group);
    return ret;
}

}  // namespace

int VELMGroupDbRebuild(void) {
    return velm::accounts::rebuild_db_files(velm::accounts::kGroupDbFiles, 0644, build_into);
}
