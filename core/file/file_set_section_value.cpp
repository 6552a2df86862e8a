/*
 * Changes one pair of an existing section by reading its pairs into a hash, setting the pair there
 * and writing the section back. It does not create sections, and success is 0 rather than a count.
 */
#include "common/diag.h"
#include "core/internal.h"

VELM_SOURCE_NAME("file_set_section_value");

using namespace velm::core;

extern "C" int VLIBCFileSetSectionValue(const char *szFile, const char *szSection, const char *szKey,
                                        const char *szValue, const char *szFormat) {
    VLIBC_ARG_NONNULL(szFile, -1);
    VLIBC_ARG_NONNULL(szSection, -1);
    VLIBC_ARG_NONNULL(szKey, -1);
    VLIBC_ARG_NONNULL(szValue, -1);
    VLIBC_ARG_CHECK_TEXT(szFormat != nullptr, "NULL != szFormat", -1);
    if (is_bad_key(szKey) || starts_like_header(szKey) || has_line_break(szValue))
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);

    VLIBCSzHash *hash = VLIBCSzHashAlloc(1024);
    if (!hash) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    int ret = -1;
    // A negative count means that the reader has set the record, so neither branch below touches
    // it.
    int pairs = read_section_pairs(szFile, szSection, &hash);
    if (pairs == 0) {
        // The reader gives 0 for a missing section and for an empty one, so both are reported as
        // not found.
        VLIBC_ERR_SET(VELMERR_SECTION_NOT_FOUND);
    } else if (pairs > 0) {
        if (VLIBCSzHashSetValue(&hash, szKey, szValue) < 0)
            VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
        else if (VLIBCFileSetSection(szFile, szSection, nullptr, hash, szFormat) == 1)
            ret = 0;
    }
    VLIBCSzHashFree(hash);
    return ret;
}
