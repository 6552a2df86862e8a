// Lists of arrays; the head node carries the share count.
#include <cstdlib>

#include "common/chain.h"
#include "common/diag.h"
#include "storage/raid/internal.h"

VELM_SOURCE_NAME("raid_list");

extern "C" int VELMRaidListPush(RAID_LIST **ppList, RAID_INFO *pInfo) {
    if (ppList == nullptr || pInfo == nullptr) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    auto *node = static_cast<RAID_LIST *>(calloc(1, sizeof(RAID_LIST)));
    if (node == nullptr) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    // The list takes over pInfo: VELMRaidListFree releases it with the node. On failure it stays
    // with the caller.
    node->pInfo = pInfo;
    if (*ppList == nullptr) {
        *ppList = node;
    } else {
        // Inserted behind the head, so the head pointer and its share count stay put. Pushing A,
        // B, C gives A, C, B.
        node->pNext = (*ppList)->pNext;
        (*ppList)->pNext = node;
    }
    return 0;
}

extern "C" void VELMRaidListFree(RAID_LIST *pList) {
    if (pList == nullptr) return;
    // A new list has a count of 0, which like 1 means a single holder. With 3, two calls only
    // count down and the third frees.
    if (pList->refCount >= 2) {
        --pList->refCount;
        return;
    }
    velm::free_chain(pList, [](RAID_LIST *node) { VELMRaidInfoFree(node->pInfo); });
}

extern "C" int VELMRaidListCount(const RAID_LIST *pList) {
    if (pList == nullptr) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    int count = 0;
    for (; pList != nullptr; pList = pList->pNext) {
        if (pList->pInfo != nullptr) ++count;
    }
    return count;
}
