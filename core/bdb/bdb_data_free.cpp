/*
 * Frees a buffer that VLIBCBdbGet allocated; null is accepted.
 */
#include <cstdlib>

#include "velm/core/bdb.h"

void VLIBCBdbDataFree(void *pData) {
    free(pData);
}
