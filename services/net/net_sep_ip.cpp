#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "common/diag.h"
#include "velm/services/net.h"

VELM_SOURCE_NAME("net_sep_ip");

extern "C" int VELMNetSepIP(const char *szIP, int part[4]) {
    if (!szIP || !part) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%s", szIP);
    const char *p = text;
    for (int i = 0; i < 4; ++i) {
        char *end = nullptr;
        const long value = std::strtol(p, &end, 0);
        if (end == p) {
            // Text that stops right after the third dot is a short address, not garbage.
            if (!(i == 3 && *p == '\0')) VLIBC_ERR_SET(VELMERR_BAD_ADDRESS);
            return i;
        }
        // Saturate as a 32-bit long does, so that a huge number cannot wrap
        // into a small one.
        part[i] = static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
        if (i == 3) {
            if (*end == '\0') return 4;
            VLIBC_ERR_SET(VELMERR_BAD_ADDRESS);
            return 3;
        }
        if (*end != '.') {
            VLIBC_ERR_SET(VELMERR_BAD_ADDRESS);
            return i + 1;
        }
        p = end + 1;
    }
    return 4;
}
