/*
 * Turns four mask parts into a prefix length, 0 to 32.
 */
#include <cstdint>

#include "common/diag.h"
#include "velm/services/net.h"

VELM_SOURCE_NAME("net_cal_mask");

extern "C" int VELMNetCalMask(const int part[4]) {
    if (!part) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }
    uint32_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        // The unsigned cast also rejects negative parts.
        if (static_cast<unsigned>(part[i]) > 255) {
            VLIBC_ERR_SET(VELMERR_BAD_ADDRESS);
            return 0;
        }
        mask = (mask << 8) | static_cast<uint32_t>(part[i]);
    }
    if (mask == 0) return 0;
    // Ones then zeros: the inverted mask plus one is a power of two.
    const uint32_t rest = ~mask;
    if ((rest & (rest + 1)) != 0) {
        VLIBC_ERR_SET(VELMERR_BAD_ADDRESS);
        return 0;
    }
    return __builtin_popcount(mask);
}
