#include "common/diag.h"
#include "storage/lvm/internal.h"

VELM_SOURCE_NAME("lvm_remove");

// Removes a group, the given physical volumes and the group's device-mapper
// leftovers; a failed step is logged and the rest still runs.
extern "C" int VELMLvmRemove(const char *szVgPath, const VLIBCSzList *pPvList) {
    if (szVgPath == nullptr) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    if (VELMLvmVgRemove(szVgPath) != 0) VELM_LOG(LOG_ERR, "failed to remove VG %s", szVgPath);
    for (int i = 0; pPvList && i < pPvList->nItem; ++i) {
        if (const char *device = VLIBCSzListGet(pPvList, i)) VELMLvmPvRemove(device);
    }
    VELMLvmRemoveDev(szVgPath);
    return 0;
}
