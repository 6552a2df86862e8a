#include "common/diag.h"
#include "core/internal.h"
#include "velm/core/strlist.h"

VELM_SOURCE_NAME("file_set_section_value");

using namespace velm::core;

namespace {

// A section's comment lines stay in place when it is rewritten, so commented
// pairs that the reader returned must not be written a second time.
bool drop_commented_pairs(VLIBCSzHash *hash) {
    VLIBCSzList *keys = VLIBCSzListAlloc(1024);
    int count = keys ? VLIBCSzHashEnumKey(hash, &keys) : -1;
    for (int i = 0; i < count; ++i) {
        const char *key = VLIBCSzListGet(keys, i);
        if (is_comment_line(key)) VLIBCSzHashRemoveKey(hash, key);
    }
    VLIBCSzListFree(keys);
    if (count < 0) VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
    return count >= 0;
}

}  // namespace

extern "C" int VLIBCFileSetSectionValue(const char *szFile, const char *szSection, const char *szKey,
                                        const char *szValue, const char *szFormat) {
    VLIBC_ARG_NONNULL(szFile, -1);
    VLIBC_ARG_NONNULL(szSection, -1);
    VLIBC_ARG_NONNULL(szKey, -1);
    VLIBC_ARG_NONNULL(szValue, -1);
    VLIBC_ARG_CHECK_TEXT(szFormat != nullptr, "NULL != szFormat", -1);
    if (has_line_break(szKey) || has_line_break(szValue)) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);

    VLIBCSzHash *hash = VLIBCSzHashAlloc(1024);
    if (!hash) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    int ret = -1;
    int pairs = read_section_pairs(szFile, szSection, &hash);
    if (pairs == 0) {
        VLIBC_ERR_SET(VELMERR_SECTION_NOT_FOUND);
    } else if (pairs > 0 && drop_commented_pairs(hash)) {
        if (VLIBCSzHashSetValue(&hash, szKey, szValue) < 0)
            VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
        else if (VLIBCFileSetSection(szFile, szSection, nullptr, hash, szFormat) == 1)
            ret = 0;
    }
    VLIBCSzHashFree(hash);
    return ret;
}
