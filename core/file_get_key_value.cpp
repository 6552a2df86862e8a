#include <cstring>

#include "diag.h"
#include "core/internal.h"

VELM_SOURCE_NAME("file_get_key_value");

using namespace velm::core;

extern "C" int VLIBCFileGetKeyValue(const char *szFile, const char *szKey, char *szBuf, int cbBuf,
                                    int flags) {
    if (!szFile || !szKey || flags < 0 || cbBuf < 0 || (!szBuf && cbBuf != 0)) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return -1;
    }
    File in(std::fopen(szFile, "re"));
    if (!in) {
        VLIBC_ERR_SET(VELMERR_OPEN);
        return -1;
    }
    // A key line with nothing after its '=' has no value: it is passed over,
    // so that a later line of the key is returned whole, never half-copied.
    LineReader reader(in.get());
    std::string_view line;
    std::string value;
    bool found = false;
    const std::string_view wanted = szKey;
    while (reader.next(line)) {
        if (!is_key_line(line, wanted)) continue;
        auto val = line_value(line);
        if (!val) continue;
        value.assign(*val);
        found = true;
        if (!(flags & VLIBC_KEYVALUE_LAST)) break;
    }
    if (!found) {
        VLIBC_ERR_SET(reader.failed() ? VELMERR_READ : VELMERR_NOT_FOUND);
        return reader.failed() ? -1 : 0;
    }
    int need = static_cast<int>(value.size()) + 1;
    if (!szBuf) return need;
    if (need > cbBuf) {
        VLIBC_ERR_SET(VELMERR_BUFFER_SMALL);
        return -1;
    }
    std::memcpy(szBuf, value.c_str(), value.size() + 1);
    return need;
}
