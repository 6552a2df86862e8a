// Volume-group records as vgs reports them, and their lists.
#include <cstdlib>

#include "common/chain.h"
#include "common/diag.h"
#include "storage/lvm/internal.h"

VELM_SOURCE_NAME("lvm_vg_sb");

// A returned record is zeroed and already has an empty device list, ready for VELMLvmVgSbEnumPv to
// push onto.
extern "C" LVM_VG_SB *VELMLvmVgSbAlloc(void) {
    auto *vg = static_cast<LVM_VG_SB *>(calloc(1, sizeof(LVM_VG_SB)));
    if (vg == nullptr) {
        VELM_LOG(LOG_ERR, "Failed to allocate LVM_VG_SB , errno=%m");
        return nullptr;
    }
    vg->pPvList = VLIBCSzListAlloc(256);
    if (vg->pPvList == nullptr) {
        VELM_LOG(LOG_ERR, "Failed to allocate list, errno=0x%X", VLIBCErrGet());
        free(vg);
        return nullptr;
    }
    return vg;
}

// Frees the record together with its device list and its logical volumes.
extern "C" void VELMLvmVgSbFree(LVM_VG_SB *pVgSb) {
    if (pVgSb == nullptr) return;
    VLIBCSzListFree(pVgSb->pPvList);
    VELMLvmLvInfoFree(pVgSb->pLvList);
    free(pVgSb);
}

// The list owns its records, so a group found through VELMLvmVgSbListSearch must not be used after
// this call.
extern "C" void VELMLvmVgSbListFree(LVM_VG_SB_LIST *pList) {
    velm::free_chain(pList, [](LVM_VG_SB_LIST *node) { VELMLvmVgSbFree(node->pVg); });
}
