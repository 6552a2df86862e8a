#include <cstring>

#include "common/diag.h"
#include "storage/lvm/internal.h"

VELM_SOURCE_NAME("lvm_vg_sb_list_search");

// The first group whose uuid is the key's or whose physical volumes include
// the key's device. 1 found, 0 not found.
extern "C" int VELMLvmVgSbListSearch(LVM_VG_SB_LIST *pList, const LVM_VG_SB_KEY *pKey, LVM_VG_SB **ppFound) {
    if (pKey == nullptr || ppFound == nullptr) {
        VELM_LOG(LOG_DEBUG, "Bad parameters");
        return -1;
    }
    *ppFound = nullptr;
    for (; pList; pList = pList->pNext) {
        LVM_VG_SB *vg = pList->pVg;
        if (vg == nullptr) continue;
        bool match = (pKey->szVgUuid && std::strcmp(pKey->szVgUuid, vg->szUuid) == 0) ||
                     (pKey->szPvPath && vg->pPvList && VLIBCSzListFind(vg->pPvList, pKey->szPvPath) >= 0);
        if (match) {
            *ppFound = vg;
            return 1;
        }
    }
    return 0;
}
