/*
 * Derives a guest subnet from the local bridge's address and mask, then writes DHCP settings and a
 * bridge file for it. The two values are checked as text, turned into 32-bit numbers for the
 * arithmetic and printed back into the DHCP structure, whose router address also becomes the guest
 * bridge's own. Every exit of the step returns 0, so a missing key or a failed write does not stop
 * the caller.
 */
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/diag.h"
#include "velm/core/file.h"
#include "velm/migration.h"
#include "velm/services/net.h"
#include "wifi_internal.h"

VELM_SOURCE_NAME("updater_lib");

namespace {

constexpr char kLocalBridge[] = "/etc/sysconfig/network-scripts/ifcfg-lbr0";
constexpr char kGuestBridge[] = "/etc/sysconfig/network-scripts/ifcfg-gbr";
constexpr char kGuestDhcpConf[] = "/etc/dhcpd/dhcpd-gbr-gbr.conf";
constexpr char kGuestDhcpInfo[] = "/etc/dhcpd/dhcpd-gbr-gbr.info";

bool read_key(const char *szKey, char (&buf)[20]) {
    if (VLIBCFileGetKeyValue(kLocalBridge, szKey, buf, sizeof buf, 0) > 0) return true;
    VELM_LOG(LOG_ERR, "Failed to get key %s from file %s.", szKey, kLocalBridge);
    return false;
}

uint32_t to_number(const char *szIP) {
    int part[4] = {};
    VELMNetSepIP(szIP, part);
    return (static_cast<uint32_t>(part[0]) << 24) | (static_cast<uint32_t>(part[1]) << 16) |
           (static_cast<uint32_t>(part[2]) << 8) | static_cast<uint32_t>(part[3]);
}

template <size_t N>
void to_text(uint32_t addr, char (&buf)[N]) {
    std::snprintf(buf, N, "%d.%d.%d.%d", static_cast<int>(addr >> 24), static_cast<int>((addr >> 16) & 0xff),
                  static_cast<int>((addr >> 8) & 0xff), static_cast<int>(addr & 0xff));
}

void set_bridge_key(const char *szKey, const char *szValue) {
    if (VLIBCFileSetKeyValue(kGuestBridge, szKey, szValue, VLIBC_KEYVALUE_FORMAT) < 0) {
        VELM_LOG(LOG_ERR, "Failed to set key[%s] in [%s].", szKey, kGuestBridge);
    }
}

}  // namespace

// The guest network takes the subnet of the same size that follows the local
// bridge's one, with its own bridge over the guest interface and DHCP service.
extern "C" int UpdateGuestNetConf(void) {
    if (!velm::migration::wifi::pci_wifi()) return 0;
    // One file alone does not count as done: the DHCP settings are then written again, and an
    // existing bridge file is only adjusted.
    if (VLIBCFileIsRegular(kGuestDhcpConf) && VLIBCFileIsRegular(kGuestBridge)) return 0;

    char ip[20], mask[20];
    if (!read_key("IPADDR", ip) || !read_key("NETMASK", mask)) return 0;
    if (!VELMNetIsIPAddr(ip) || !VELMNetIsIPMask(mask)) return 0;
    const uint32_t addr = to_number(ip), netmask = to_number(mask);
    // A subnet of fewer than four addresses has no room for a DHCP range.
    if (~netmask < 3) {
        VELM_LOG(LOG_ERR, "No room for a guest network beside %s/%s", ip, mask);
        return 0;
    }
    const uint32_t net = (addr - netmask) & netmask;
    const uint32_t broadcast = net + ~netmask;

    VELM_NET_DHCP_SERVER dhcp{};
    dhcp.leaseTime = 86400;
    std::snprintf(dhcp.szIfname, sizeof dhcp.szIfname, "gbr");
    std::snprintf(dhcp.szTag, sizeof dhcp.szTag, "gbr");
    std::snprintf(dhcp.szMask, sizeof dhcp.szMask, "%s", mask);
    to_text(net + 1, dhcp.szRouter);
    // The guest bridge is also the clients' gateway and name server.
    to_text(net + 1, dhcp.szDns1);
    to_text(net + 2, dhcp.szRangeStart);
    to_text(broadcast - 1, dhcp.szRangeEnd);

    // Must be read before the calls below write the DHCP configuration; a service that was not
    // enabled gets a second call with 0.
    const bool enabled = VLIBCFileCheckKeyValue(kGuestDhcpInfo, "enable", "yes", 0) == 1;
    VELMNetSetDhcpServerConfigFiles(&dhcp, 1);
    if (!enabled) VELMNetSetDhcpServerConfigFiles(&dhcp, 0);

    // An existing bridge file keeps its other keys; only the address and mask must follow the new
    // DHCP subnet.
    if (VLIBCFileIsRegular(kGuestBridge)) {
        set_bridge_key("IPADDR", dhcp.szRouter);
        set_bridge_key("NETMASK", mask);
        return 0;
    }
    VELM_NET_INFO info{};
    info.bootProto = VELM_NET_BOOTPROTO_STATIC;
    info.connected = 0;  // not started at boot
    std::snprintf(info.szName, sizeof info.szName, "gbr");
    std::snprintf(info.szIP, sizeof info.szIP, "%s", dhcp.szRouter);
    std::snprintf(info.szMask, sizeof info.szMask, "%s", mask);
    VELM_NET_BRIDGE_REQ req{};
    req.role = VELM_NET_BRIDGE_LOCAL_LAN;
    std::snprintf(req.szDev, sizeof req.szDev, "gbr");
    std::snprintf(req.szPartner, sizeof req.szPartner, "gwlan");
    if (VELMNetSetBridgeConfig(&info, &req) != 0) VELM_LOG(LOG_ERR, "Failed to set ifcfg-gbr");
    return 0;
}
