#include <cstring>

#include "common/diag.h"
#include "core/internal.h"

VELM_SOURCE_NAME("file_get_key_value");

using namespace velm::core;

extern "C" int VLIBCFileGetKeyValue(const char *szFile, const char *szKey, char *szBuf, int cbBuf,
                                    int flags) {
    if (!szFile || !szKey || flags < 0 || cbBuf < 0 || (!szBuf && cbBuf != 0)) {
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    // A key line with nothing after its '=' has no value: it is passed over,
    // so that a later line of the key is returned whole, never half-copied.
    std::string value;
    bool found = false;
    const std::string_view wanted = szKey;
    const bool last = flags & VLIBC_KEYVALUE_LAST;
    int read = for_each_line(szFile, [&](std::string_view line) {
        if (!is_key_line(line, wanted)) return 1;
        auto val = line_value(line);
        if (!val) return 1;
        value.assign(*val);
        found = true;
        return last ? 1 : 0;
    });
    if (read < 0) return -1;
    if (!found) {
        VLIBC_ERR_SET(VELMERR_NOT_FOUND);
        return 0;
    }
    int need = static_cast<int>(value.size()) + 1;
    if (!szBuf) return need;
    if (need > cbBuf) return VLIBC_FAIL(VELMERR_BUFFER_SMALL);
    std::memcpy(szBuf, value.c_str(), value.size() + 1);
    return need;
}
