// Copies of the parts a space record holds.
#include <cstdlib>

#include "common/chain.h"
#include "common/diag.h"
#include "storage/space/internal.h"

VELM_SOURCE_NAME("space_records");

namespace velm::storage::space {

// The node keeps the caller's pointer, not a copy of the record. On false nothing was appended, so
// `info` still belongs to the caller and must be freed there.
bool raid_list_append(RAID_LIST **list, RAID_INFO *info) {
    auto *node = static_cast<RAID_LIST *>(calloc(1, sizeof(RAID_LIST)));
    if (node == nullptr) return false;
    node->pInfo = info;
    velm::append_to_chain(list, node);
    return true;
}

RAID_LIST *raid_list_dup(const RAID_LIST *list) {
    RAID_LIST *copy = nullptr;
    for (; list != nullptr; list = list->pNext) {
        // Nodes without a record are dropped, so the copy can be shorter than the source.
        if (list->pInfo == nullptr) continue;
        RAID_INFO *info = VELMRaidInfoDup(list->pInfo);
        if (info == nullptr || !raid_list_append(&copy, info)) {
            // A record whose append failed hangs in no list yet, so freeing `copy` alone would
            // leak it.
            VELMRaidInfoFree(info);
            VELMRaidListFree(copy);
            return nullptr;
        }
    }
    return copy;
}

LVM_VG_INFO *vg_info_dup(const LVM_VG_INFO *vg) {
    LVM_VG_INFO *copy = VELMLvmVgInfoAlloc();
    if (copy == nullptr) return nullptr;
    // The structure copy below overwrites this pointer, so the new record's own list is kept aside
    // and put back. Otherwise both groups would share one list.
    VLIBCSzList *pvs = copy->pPvList;
    *copy = *vg;
    copy->refCount = 0;
    copy->pPvList = pvs;
    // Cleared before the first early exit, so that freeing a half-made copy does not release the
    // source's volumes.
    copy->pLvList = nullptr;
    for (int i = 0; vg->pPvList != nullptr && i < vg->pPvList->nItem; ++i) {
        if (VLIBCSzListPush(&copy->pPvList, VLIBCSzListGet(vg->pPvList, i)) < 0) {
            VELMLvmVgInfoFree(copy);
            return nullptr;
        }
    }
    if (vg->pLvList != nullptr && (copy->pLvList = VELMLvmLvInfoDup(vg->pLvList)) == nullptr) {
        VELMLvmVgInfoFree(copy);
        return nullptr;
    }
    return copy;
}

}  // namespace velm::storage::space
