/*
 * Extends a volume group by running vgextend with the group first and the new device second. Both
 * arguments must pass is_lvm_arg, so neither can be taken for an option, and a failed run becomes
 * -1.
 */
#include "common/diag.h"
#include "storage/lvm/internal.h"

VELM_SOURCE_NAME("lvm_vg_expand");

using namespace velm::storage;
using namespace velm::storage::lvm;

// Adds a physical volume to the group.
extern "C" int VELMLvmVgExpand(const char *szVgPath, const char *szDevice) {
    if (szVgPath == nullptr || szDevice == nullptr || !is_lvm_arg(szVgPath) || !is_lvm_arg(szDevice)) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    const std::vector<std::string> argv = {"/sbin/vgextend", szVgPath, szDevice};
    if (!run_quiet(argv)) {
        VELM_LOG(LOG_ERR, "Failed to do '%s'", velm::command_line(argv).c_str());
        return -1;
    }
    return 0;
}
