// The reference-counted volume-group record of a space.
#include <cstdlib>

#include "common/diag.h"
#include "storage/lvm/internal.h"

VELM_SOURCE_NAME("lvm_vg_info");

extern "C" LVM_VG_INFO *VELMLvmVgInfoAlloc(void) {
    auto *info = static_cast<LVM_VG_INFO *>(calloc(1, sizeof(LVM_VG_INFO)));
    if (info == nullptr) {
        VELM_LOG(LOG_ERR, "failed to alloc VG info, errno=%m");
        return nullptr;
    }
    info->pPvList = VLIBCSzListAlloc(128);
    if (info->pPvList == nullptr) {
        VELM_LOG(LOG_ERR, "failed to alloc PV list, errno=%m");
        VELMLvmVgInfoFree(info);
        return nullptr;
    }
    return info;
}

// Releases one reference; the last one frees the record and its lists.
extern "C" void VELMLvmVgInfoFree(LVM_VG_INFO *pVgInfo) {
    if (pVgInfo == nullptr) return;
    if (pVgInfo->refCount >= 2) {
        --pVgInfo->refCount;
        return;
    }
    VLIBCSzListFree(pVgInfo->pPvList);
    VELMLvmLvInfoFree(pVgInfo->pLvList);
    free(pVgInfo);
}
