/*
 * Rebuilds the user database files: build_into creates them at the place rebuild_db_files gives
 * it, fills them and closes them again, whether or not the build succeeded.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include "internal.h"

namespace {

int build_into(const velm::accounts::DbFilesAt &at) {
    VELM_USER_DB *pdb_user = nullptr;
    if (velm::accounts::user_db_open_at(&pdb_user, O_RDWR | O_CREAT, at) != 0) return -1;
    const int ret = VELMUserDbBuild(pdb_user);
    VELMUserDbClose(pdb_user);
    return ret;
}

}  // namespace

int VELMUserDbRebuild(void) {
    return velm::accounts::rebuild_db_files(velm::accounts::kUserDbFiles, 0644, build_into);
}
