#include <fcntl.h>

#include "../user/internal.h"
#include "velm/accounts/group.h"

namespace {

int build_into(const char *suffix) {
    VELM_GROUP_DB *pdbGroup = nullptr;
    if (VELMGroupDbOpenFromFiles(&pdbGroup, O_RDWR | O_CREAT, suffix) != 0) return -1;
    const int ret = VELMGroupDbBuild(pdbGroup);
    VELMGroupDbClose(pdbGroup);
    return ret;
}

}  // namespace

int VELMGroupDbRebuild(void) {
    return velm::accounts::rebuild_db_files(velm::accounts::kGroupDbFiles, 0644, build_into);
}
