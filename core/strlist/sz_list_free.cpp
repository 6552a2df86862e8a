/*
 * Frees a list, null included, and returns null for the caller to pass on.
 */
#include <cstdlib>

#include "core/internal_strings.h"

VLIBCSzList *VLIBCSzListFree(VLIBCSzList *pList) {
    std::free(pList);
    return nullptr;
}
