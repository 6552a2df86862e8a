// Activating and deactivating a volume group (every group for NULL).
#include "common/diag.h"
#include "storage/lvm/internal.h"

VELM_SOURCE_NAME("lvm_vg_activate");

using namespace velm::storage;
using namespace velm::storage::lvm;

namespace {

// Runs vgchange with the mode, -ay to activate or -an to deactivate, and maps a non-zero status to
// -1.
int vg_change(const char *mode, const char *szVg) {
    std::vector<std::string> argv = {"/sbin/vgchange", mode};
    // Null and the empty string both leave the group out, and vgchange then acts on all groups. A
    // caller that means one group must not pass an empty name.
    if (szVg != nullptr && szVg[0] != '\0') {
        if (!is_lvm_arg(szVg)) {
            VELM_LOG(LOG_ERR, "Bad parameters");
            return -1;
        }
        argv.emplace_back(szVg);
    }
    if (run_tool(argv) != 0) {
        VELM_LOG(LOG_ERR, "Failed to do '%s'", velm::command_line(argv).c_str());
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int VELMLvmVgActivate(const char *szVg) { return vg_change("-ay", szVg); }

extern "C" int VELMLvmVgDeactivate(const char *szVg) { return vg_change("-an", szVg); }
