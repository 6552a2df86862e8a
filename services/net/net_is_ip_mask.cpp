#include <cstdio>
#include <cstring>

#include "common/diag.h"
#include "velm/services/net.h"

VELM_SOURCE_NAME("net_is_ip_mask");

extern "C" int VELMNetIsIPMask(char *szMask) {
    int part[4];
    if (VELMNetSepIP(szMask, part) != 4 || VELMNetCalMask(part) == 0) {
        VLIBC_ERR_SET(VELMERR_BAD_ADDRESS);
        return 0;
    }
    // The normal form is never longer than a text that parsed as four numbers,
    // so it fits where the caller's text was.
    std::snprintf(szMask, std::strlen(szMask) + 1, "%d.%d.%d.%d", part[0], part[1], part[2], part[3]);
    return 1;
}
