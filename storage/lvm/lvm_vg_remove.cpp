#include "common/diag.h"
#include "storage/lvm/internal.h"

VELM_SOURCE_NAME("lvm_vg_remove");

using namespace velm::storage::lvm;

// Removes the group and its device directory. Only a bare "/dev/vg<N>" is
// accepted: the path goes on to "rm -rf".
extern "C" int VELMLvmVgRemove(const char *szVgPath) {
    int number = 0;
    std::string volume;
    if (szVgPath == nullptr || !parse_vg_path(szVgPath, number, volume) || !volume.empty()) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    const std::string path = "/dev/vg" + std::to_string(number);
    if (!run_quiet({"/sbin/vgremove", "-f", path})) {
        VELM_LOG(LOG_ERR, "Failed to vgremove '%s'", path.c_str());
        return -1;
    }
    if (!run_quiet({"/bin/rm", "-rf", path})) {
        VELM_LOG(LOG_ERR, "Failed to rm -rf '%s'", path.c_str());
        return -1;
    }
    return 0;
}
