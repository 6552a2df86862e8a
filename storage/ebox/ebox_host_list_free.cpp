// Freeing host records and member-handle chains.
#include <cstdlib>

#include "common/chain.h"
#include "velm/storage/ebox.h"

// Frees member handles linked by pNext, so it must get a heap node, not the handle embedded in a
// host record.
void VELMEBoxHandleFree(EBOX_HANDLE *pFirst) {
    velm::free_chain(pFirst);
}

void VELMEBoxHostListFree(EBOX_HOST_INFO *pList) {
    velm::free_chain(pList, [](EBOX_HOST_INFO *node) {
        // The disk list and the member chain belong to the record and go with it.
        VLIBCSzListFree(node->pDiskList);
        VELMEBoxHandleFree(node->handle.pNext);
    });
}
