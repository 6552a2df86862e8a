/*
 * Allocates a zeroed, unsorted list of at least VLIBC_SZLIST_MIN_SIZE bytes; a failed allocation
 * sets the error record and gives null.
 */
#include <cstdlib>

#include "core/internal_strings.h"

VELM_SOURCE_NAME("sz_list_alloc");

using namespace velm::strings;

VLIBCSzList *VLIBCSzListAlloc(int cbSize) {
    size_t size = cbSize < VLIBC_SZLIST_MIN_SIZE ? VLIBC_SZLIST_MIN_SIZE : static_cast<size_t>(cbSize);
    auto *list = static_cast<VLIBCSzList *>(std::calloc(1, size));
    if (!list) {
        VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
        return nullptr;
    }
    list_init(list, size, VLIBC_SZLIST_UNSORTED);
    return list;
}
