/*
 * Looks up one key of one section by loading the whole section into a temporary hash, which is
 * freed on every path after the load. Returns 0 with the value copied, otherwise -1.
 */
#include <cstring>

#include "common/diag.h"
#include "core/internal.h"

VELM_SOURCE_NAME("file_get_section_value");

extern "C" int VLIBCFileGetSectionValue(const char *szFile, const char *szSection, const char *szKey,
                                        char *szValue, int cbValue) {
    VLIBC_ARG_NONNULL(szFile, -1);
    VLIBC_ARG_NONNULL(szSection, -1);
    VLIBC_ARG_NONNULL(szKey, -1);
    VLIBC_ARG_NONNULL(szValue, -1);
    VLIBC_ARG_CHECK(0 < cbValue, -1);

    VLIBCSzHash *hash = VLIBCSzHashAlloc(1024);
    if (!hash) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    int ret = -1;
    int pairs = velm::core::read_section_pairs(szFile, szSection, &hash);
    if (pairs == 0) {
        VLIBC_ERR_SET(VELMERR_SECTION_NOT_FOUND);
    } else if (pairs > 0) {
        const char *value = VLIBCSzHashGetValue(hash, szKey);
        if (!value) {
            VLIBC_ERR_SET(VELMERR_NOT_FOUND);
        } else {
            // A long value is cut, not refused: with cbValue 4, "abcdef" is stored as "abc" and
            // the result is still 0.
            size_t n = strnlen(value, static_cast<size_t>(cbValue) - 1);
            std::memcpy(szValue, value, n);
            szValue[n] = '\0';
            ret = 0;
        }
    }
    VLIBCSzHashFree(hash);
    return ret;
}
