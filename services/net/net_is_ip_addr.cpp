/*
 * Accepts dotted IPv4 text whose first part is 1 to 223 except 127.
 */
#include "common/diag.h"
#include "velm/services/net.h"

VELM_SOURCE_NAME("net_is_ip_addr");

extern "C" int VELMNetIsIPAddr(const char *szIP) {
    int part[4];
    if (VELMNetSepIP(szIP, part) != 4) {
        VLIBC_ERR_SET(VELMERR_BAD_ADDRESS);
        return 0;
    }
    // Unicast only: no loopback, no multicast or reserved classes.
    const bool ok = part[0] >= 1 && part[0] <= 223 && part[0] != 127 && static_cast<unsigned>(part[1]) <= 255 &&
                    static_cast<unsigned>(part[2]) <= 255 && static_cast<unsigned>(part[3]) <= 255;
    if (!ok) {
        VLIBC_ERR_SET(VELMERR_BAD_ADDRESS);
        return 0;
    }
    return 1;
}
