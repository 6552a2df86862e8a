// Logical-volume records and their singly linked lists.
#include <cstdlib>
#include <cstring>

#include "common/chain.h"
#include "common/diag.h"
#include "storage/lvm/internal.h"

// Clients own the nodes they allocate or duplicate here, and VELMLvmLvInfoFree releases a whole
// list at once.
VELM_SOURCE_NAME("lvm_lv_info");

extern "C" LVM_LV_INFO *VELMLvmLvInfoAlloc(void) {
    return static_cast<LVM_LV_INFO *>(calloc(1, sizeof(LVM_LV_INFO)));
}

extern "C" int VELMLvmLvInfoPush(LVM_LV_INFO **ppList, LVM_LV_INFO *pLvInfo) {
    if (ppList == nullptr || pLvInfo == nullptr) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    velm::append_to_chain(ppList, pLvInfo);
    // The pushed record becomes the end of the list whatever its link held before.
    pLvInfo->pNext = nullptr;
    return 0;
}

extern "C" void VELMLvmLvInfoFree(LVM_LV_INFO *pList) {
    velm::free_chain(pList);
}

// Copies the list in order. Null comes back both for an empty list and when memory runs out, so
// the caller cannot tell the two apart from the result.
extern "C" LVM_LV_INFO *VELMLvmLvInfoDup(const LVM_LV_INFO *pList) {
    LVM_LV_INFO *copy = nullptr;
    LVM_LV_INFO **tail = &copy;
    for (; pList; pList = pList->pNext) {
        auto *node = static_cast<LVM_LV_INFO *>(malloc(sizeof(LVM_LV_INFO)));
        if (node == nullptr) {
            VELMLvmLvInfoFree(copy);
            return nullptr;
        }
        std::memcpy(node, pList, sizeof *node);
        // The memcpy also brought the source's link. Clearing it keeps the copy terminated, so the
        // free on a later failure never reaches the source list.
        node->pNext = nullptr;
        *tail = node;
        tail = &node->pNext;
    }
    return copy;
}
