// Space records and their lists.
#include <cerrno>
#include <cstdlib>

#include "common/chain.h"
#include "common/diag.h"
#include "storage/space/internal.h"

VELM_SOURCE_NAME("space_info");

extern "C" SPACE_INFO *VELMSpaceInfoAlloc(void) {
    auto *space = static_cast<SPACE_INFO *>(calloc(1, sizeof(SPACE_INFO)));
    if (space == nullptr) VELM_LOG(LOG_DEBUG, "Failed to alloc space, errno = %m");
    return space;
}

// Frees the chain from pList to its end, along with the group and array list of each node. To free
// a single record, clear its pNext first, as merge_building does.
extern "C" void VELMSpaceInfoFree(SPACE_INFO *pList) {
    velm::free_chain(pList, [](SPACE_INFO *node) {
        VELMLvmVgInfoFree(node->pVg);
        VELMRaidListFree(node->pRaidList);
    });
}

extern "C" int VELMSpaceInfoPush(SPACE_INFO **ppList, SPACE_INFO *pSpace) {
    if (ppList == nullptr || pSpace == nullptr) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    velm::append_to_chain(ppList, pSpace);
    return 0;
}

// Finds the node by address, not by content, and passes it back detached; null means it was not in
// the list.
extern "C" SPACE_INFO *VELMSpaceSplitFromList(SPACE_INFO **ppList, SPACE_INFO *pSpace) {
    if (ppList == nullptr || pSpace == nullptr) {
        VELM_LOG(LOG_ERR, "bad parameters");
        return nullptr;
    }
    // link addresses the pointer that leads to the current node, so removing the head needs no
    // case of its own.
    for (SPACE_INFO **link = ppList; *link != nullptr; link = &(*link)->pNext) {
        if (*link != pSpace) continue;
        *link = pSpace->pNext;
        pSpace->pNext = nullptr;
        return pSpace;
    }
    return nullptr;
}

// A null space counts as busy. A degraded space alone does not.
extern "C" int VELMSpaceIsBusy(const SPACE_INFO *pSpace) {
    if (pSpace == nullptr) return 1;
    const int busy = SPACE_FLAG_CRASHED | SPACE_FLAG_VG_ABNORMAL | SPACE_FLAG_BUILDING;
    return (pSpace->status.flags & busy) ? 1 : 0;
}
