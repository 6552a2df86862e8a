/*
 * Fills in the boot protocol, address and netmask of an interface from its configuration files.
 * The protocol is settled first because it selects the file: the lease for DHCP, ifcfg otherwise.
 * Other fields of pNetInfo stay as the caller left them.
 */
#include <cstring>

#include "common/diag.h"
#include "platform/platform.h"
#include "services/net/internal.h"
#include "velm/core/file.h"

VELM_SOURCE_NAME("net_get_if_ip_config");

using namespace velm::net;

namespace {

constexpr int kLeaseWaits = 3;

bool lease_present(const std::string &path) { return VLIBCFileIsRegular(path.c_str()) == 1; }

}  // namespace

extern "C" int VELMNetGetIfIPConfig(const char *szIfname, VELM_NET_INFO *pNetInfo) {
    VLIBC_ARG_NONNULL(szIfname, -1);
    VLIBC_ARG_CHECK_TEXT(pNetInfo != nullptr, "NULL != pNetInfo", -1);
    // The name becomes part of a file name.
    if (!usable_if_name(szIfname)) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    HostLock lock;
    if (!lock.held()) return VLIBC_FAIL(VELMERR_LOCK);
    const bool dhcp = BlVELMLnxIsDHCP(szIfname) == 1;
    const std::string file = address_file(szIfname, dhcp);
    pNetInfo->bootProto = dhcp ? VELM_NET_BOOTPROTO_DHCP : VELM_NET_BOOTPROTO_STATIC;
    if (dhcp) {
        // The DHCP client may not have written its lease yet.
        int waits = 0;
        // Checks before each sleep, so an existing lease costs no delay and a missing one costs
        // about three seconds, with the host lock held throughout.
        while (!lease_present(file) && waits < kLeaseWaits) {
            velm::platform::sleep_seconds(1);
            ++waits;
        }
        // No lease yet is a success with empty texts, not an error.
        if (!lease_present(file)) {
            pNetInfo->szIP[0] = '\0';
            pNetInfo->szMask[0] = '\0';
            return 0;
        }
    }
    int ip = VLIBCFileGetKeyValue(file.c_str(), "IPADDR", pNetInfo->szIP, sizeof pNetInfo->szIP, 0);
    int mask = VLIBCFileGetKeyValue(file.c_str(), "NETMASK", pNetInfo->szMask, sizeof pNetInfo->szMask, 0);
    // Both keys must be present; one alone gives -1, though its text may already be stored.
    return (ip > 0 && mask > 0) ? 0 : -1;
}
