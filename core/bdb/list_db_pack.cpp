#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include "core/internal_strings.h"
#include "velm/core/bdb.h"

VELM_SOURCE_NAME("list_db_pack");

namespace {
constexpr size_t kHeaderWords = 6;
}

void *VLIBCListDBPack(const VLIBCSzList *pList, int cbSize) {
    // Bad arguments are reported through the error record only.
    VLIBC_REQUIRE(pList && cbSize == pList->cbSize, nullptr);
    auto *packed = static_cast<unsigned char *>(malloc(static_cast<size_t>(cbSize)));
    if (packed == nullptr) {
        VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
        return nullptr;
    }
    // The block already holds offsets; only the byte order of the header
    // words and the item offsets changes. Gap and strings go as they are.
    memcpy(packed, pList, static_cast<size_t>(cbSize));
    const size_t words = kHeaderWords + static_cast<size_t>(pList->nItem);
    for (size_t i = 0; i < words; ++i) {
        uint32_t word;
        memcpy(&word, packed + 4 * i, sizeof(word));
        word = htonl(word);
        memcpy(packed + 4 * i, &word, sizeof(word));
    }
    return packed;
}
