/*
 * Copies one string member of a service's settings into a fixed buffer, giving 1 when it was
 * found.
 */
#include <algorithm>
#include <cstring>

#include "common/diag.h"
#include "internal.h"

VELM_SOURCE_NAME("servicecfg_string_value_get");

extern "C" int VLIBServicecfgStringValueGet(const char *szService, const char *szMember, char *szBuf, int cbBuf) {
    if (!szService || !szMember || !szBuf || cbBuf <= 0) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    std::string value;
    int found = velm::servicecfg::string_member(szService, szMember, value);
    if (found <= 0) return found;
    // One byte is kept for the terminator: with cbBuf 4, "pause" is cut to "pau" and the result is
    // still 1.
    size_t n = std::min(value.size(), static_cast<size_t>(cbBuf) - 1);
    std::memcpy(szBuf, value.data(), n);
    szBuf[n] = '\0';
    return 1;
}
