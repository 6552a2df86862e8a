/*
 * Reads an interface's configured address from its lease or ifcfg file, not from the kernel.
 * Returns 1 with the text, 0 when the interface is not in the logical listing, and -1 on failure.
 */
#include <cstring>

#include "common/diag.h"
#include "services/net/internal.h"
#include "velm/core/file.h"

VELM_SOURCE_NAME("lnx_get_ip");

using namespace velm::net;

namespace {

// Whether the interface uses DHCP, read as BlVELMLnxIsDHCP does but without
// the lock and without repairing the file.
bool uses_dhcp(const char *szIfname) {
    char proto[16] = "";
    // A missing or unreadable BOOTPROTO counts as not DHCP, which selects the ifcfg file.
    return VLIBCFileGetKeyValue(ifcfg_path(szIfname).c_str(), "BOOTPROTO", proto, sizeof proto, 0) > 0 &&
           std::strcmp(proto, "dhcp") == 0;
}

}  // namespace

extern "C" int VELMILnxGetIP(const char *szIfname, char *szBuf, int cbBuf) {
    if (!szBuf || cbBuf <= 0 || !usable_if_name(szIfname)) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    szBuf[0] = '\0';
    if (VELMNetIsDevTypeMatch(szIfname, VELM_NET_IF_LOGICAL) != 1) return 0;
    const std::string file = address_file(szIfname, uses_dhcp(szIfname));
    if (VLIBCFileGetKeyValue(file.c_str(), "IPADDR", szBuf, cbBuf, 0) > 0) return 1;
    // Empties whatever the failed read may have left.
    szBuf[0] = '\0';
    VELM_LOG(LOG_ERR, "Failed to VLIBCFileGetKeyValue(IPADDR) velmerr=[0x%04X]", VLIBCErrGet());
    return -1;
}
