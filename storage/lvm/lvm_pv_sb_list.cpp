// Lists of physical-volume records.
#include <cstdlib>

#include "common/chain.h"
#include "common/diag.h"
#include "storage/lvm/internal.h"

VELM_SOURCE_NAME("lvm_pv_sb_list");

// Puts the record in a new node at the head of the list.
extern "C" int VELMLvmPvSbListPush(LVM_PV_SB_LIST **ppList, LVM_PV_SB *pPvSb) {
    if (ppList == nullptr || pPvSb == nullptr) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    auto *node = static_cast<LVM_PV_SB_LIST *>(calloc(1, sizeof(LVM_PV_SB_LIST)));
    if (node == nullptr) {
        VELM_LOG(LOG_ERR, "Failed to calloc, errno=%m");
        return -1;
    }
    node->pPv = pPvSb;
    node->pNext = *ppList;
    *ppList = node;
    return 0;
}

extern "C" void VELMLvmPvSbListFree(LVM_PV_SB_LIST *pList) {
    velm::free_chain(pList, [](LVM_PV_SB_LIST *node) { free(node->pPv); });
}
