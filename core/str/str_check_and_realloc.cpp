/*
 * Makes sure a caller's buffer holds at least cbNeed bytes and never shrinks one. Only a first
 * allocation is zeroed: bytes gained by growing hold no set value.
 */
#include <cerrno>
#include <cstdlib>

#include "core/internal_strings.h"

VELM_SOURCE_NAME("str_check_and_realloc");

int VLIBCCheckAndRealloc(void **ppData, size_t *pcbAlloc, size_t cbNeed) {
    VLIBC_REQUIRE(ppData && pcbAlloc && cbNeed != 0, -1);
    if (!*ppData) {
        *ppData = std::calloc(1, cbNeed);
        if (!*ppData) {
            VELM_LOG(LOG_ERR, "NULL == *ppData, NULL == malloc(%zd). errno=%d/%m", static_cast<ssize_t>(cbNeed), errno);
            return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
        }
        *pcbAlloc = cbNeed;
        return 0;
    }
    VLIBC_REQUIRE(*pcbAlloc != 0, -1);
    if (*pcbAlloc >= cbNeed) return 0;
    *ppData = VLIBCReallocOrFree(*ppData, cbNeed);
    if (!*ppData) {
        // The old block is already freed and *ppData is null, while *pcbAlloc keeps the old size;
        // a later call then allocates afresh.
        VELM_LOG(LOG_ERR, "NULL != *ppData, cbNeed=[%zd] > *pcbAlloc=[%zd]. errno=%d/%m", static_cast<ssize_t>(cbNeed),
                 static_cast<ssize_t>(*pcbAlloc), errno);
        return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    }
    *pcbAlloc = cbNeed;
    return 0;
}
