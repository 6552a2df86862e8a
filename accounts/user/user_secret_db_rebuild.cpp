/*
 * Rebuilds the secret database file through rebuild_db_files, with build_into as the callback that
 * creates and fills it.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include "internal.h"

namespace {

int build_into(const velm::accounts::DbFilesAt &at) {
    VELM_USER_SECRET_DB *pdb_secret = nullptr;
    if (velm::accounts::user_secret_db_open_at(&pdb_secret, O_RDWR | O_CREAT, at) != 0) return -1;
    const int ret = VELMUserSecretDbBuild(pdb_secret);
    // Closed before returning, so that no handle is open on the file when rebuild_db_files carries
    // on.
    VELMUserSecretDbClose(pdb_secret);
    return ret;
}

}  // namespace

// Only root may read the file-sharing passwords.
int VELMUserSecretDbRebuild(void) {
    return velm::accounts::rebuild_db_files(velm::accounts::kUserSecretDbFiles, 0600, build_into);
}
