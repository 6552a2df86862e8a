/*
 * Reallocates, but frees the old block on failure, so callers may overwrite their only pointer.
 */
#include <cstdlib>

#include "core/internal_strings.h"

void *VLIBCReallocOrFree(void *pData, size_t cbSize) {
    if (cbSize == 0) {
        std::free(pData);
        return nullptr;
    }
    void *grown = std::realloc(pData, cbSize);
    if (!grown) std::free(pData);
    return grown;
}
