// Freeing host records and member-handle chains.
#include <cstdlib>

#include "velm/storage/ebox.h"

void VELMEBoxHandleFree(EBOX_HANDLE *pFirst) {
    while (pFirst) {
        EBOX_HANDLE *next = pFirst->pNext;
        std::free(pFirst);
        pFirst = next;
    }
}

void VELMEBoxHostListFree(EBOX_HOST_INFO *pList) {
    while (pList) {
        EBOX_HOST_INFO *next = pList->pNext;
        VLIBCSzListFree(pList->pDiskList);
        VELMEBoxHandleFree(pList->handle.pNext);
        std::free(pList);
        pList = next;
    }
}
