/*
 * Wipes the LVM label from a device with pvremove. The doubled -f and the -y force it without
 * questions, even while a group still uses the device.
 */
#include "common/diag.h"
#include "storage/lvm/internal.h"

VELM_SOURCE_NAME("lvm_pv_remove");

using namespace velm::storage::lvm;

extern "C" int VELMLvmPvRemove(const char *szDevice) {
    if (szDevice == nullptr || !is_lvm_arg(szDevice)) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    if (!run_quiet({"/sbin/pvremove", "-ff", "-y", szDevice})) {
        VELM_LOG(LOG_ERR, "Failed to pvremove '%s'", szDevice);
        return -1;
    }
    return 0;
}
