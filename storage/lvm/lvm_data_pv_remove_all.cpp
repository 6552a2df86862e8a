#include "common/diag.h"
#include "storage/lvm/internal.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("lvm_data_pv_remove_all");

namespace {

// A physical volume that resists removal would otherwise keep the loop
// going for ever.
constexpr int kMaxPasses = 16;

bool on_data_port(const char *device) {
    int port = VELMExternalDiskPortCheck(device);
    return port == DISK_PORT_INTERNAL || port == DISK_PORT_ESATA || port == DISK_PORT_EUNIT ||
           port == DISK_PORT_USB;
}

}  // namespace

// Removes every physical volume on a data disk, with the group on it, until
// a pass finds none.
extern "C" int VELMLvmDataPvRemoveAll(void) {
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        LVM_PV_SB_LIST *list = nullptr;
        if (VELMLvmPvscan() != 0 || VELMLvmPvSbEnum(&list) < 0) return -1;
        bool found = false;
        for (LVM_PV_SB_LIST *node = list; node; node = node->pNext) {
            LVM_PV_SB *pv = node->pPv;
            if (!on_data_port(pv->szPvName)) continue;
            found = true;
            if (std::string_view(pv->szVgPath).starts_with("/dev/vg")) VELMLvmRemove(pv->szVgPath, nullptr);
            VELMLvmPvRemove(pv->szPvName);
        }
        VELMLvmPvSbListFree(list);
        if (!found) return 0;
    }
    VELM_LOG(LOG_ERR, "Failed to remove the physical volumes of data disks in %d passes", kMaxPasses);
    return -1;
}
