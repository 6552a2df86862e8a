/*
 * Has LVM scan for physical volumes by running pvscan through the lvm binary; a non-zero status is
 * logged and becomes -1.
 */
#include "common/diag.h"
#include "storage/lvm/internal.h"

VELM_SOURCE_NAME("lvm_pvscan");

using namespace velm::storage;

extern "C" int VELMLvmPvscan(void) {
    const std::vector<std::string> argv = {"/sbin/lvm", "pvscan"};
    int status = run_tool(argv);
    if (status != 0) {
        VELM_LOG(LOG_ERR, "Failed to '%s', errno=[%d]", velm::command_line(argv).c_str(), status);
        return -1;
    }
    return 0;
}
