/*
 * Deletes a fixed list of old network files, then converts the wireless settings if wlan0 can be
 * queried. Topology, client profiles and access point are handled in that order, and the first
 * failure ends the step. Both profile and access point conversion receive the interface's MAC
 * address as text.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "common/diag.h"
#include "velm/core/file.h"
#include "velm/migration.h"
#include "velm/services/net.h"
#include "wifi_internal.h"

VELM_SOURCE_NAME("updater_lib");

using namespace velm::migration::wifi;

namespace {

constexpr const char *kOldFiles[] = {
    "/etc/hostapd/mac_filter/mf.conf",
    "/etc/hostapd/mac_filter/mf.info",
    "/etc/parental/timectrl.conf",
    "/etc/parental/timectrl.info",
    "/etc/sysconfig/network-scripts/ifcfg-wlan0",
    "/etc/sysconfig/network-scripts/ifcfg-lbr0",
    "/etc/sysconfig/network-scripts/ifcfg-br0",
    "/etc/sysconfig/network-scripts/ifcfg-gbr",
    "/etc/sysconfig/network-scripts/ifcfg-gwlan",
    "/etc/dhcpd/dhcpd-gbr-gbr.conf",
    "/etc/dhcpd/dhcpd-gbr-gbr.info",
    "/etc/dhcpd/dhcpd-lbr0-lbr0.conf",
    "/etc/dhcpd/dhcpd-lbr0-lbr0.info",
};

}  // namespace

extern "C" int UpdateWifiConf(void) {
    for (const char *path : kOldFiles) VLIBCFileUnlink(path);

    VELM_NET_IF_INFO wlan;
    // Without wlan0 there is nothing to convert, which is a success; the old files are removed by
    // then.
    if (VELMNetGetIfInfo("wlan0", &wlan, nullptr) < 0) return 0;
    // Six two-digit groups, five colons and the terminator make 12 + 5 + 1 = 18 bytes.
    char mac[18];
    std::snprintf(mac, sizeof mac, "%.2x:%.2x:%.2x:%.2x:%.2x:%.2x", wlan.mac[0], wlan.mac[1], wlan.mac[2],
                  wlan.mac[3], wlan.mac[4], wlan.mac[5]);

    if (!update_topology()) {
        VELM_LOG(LOG_ERR, "Failed to read topology");
        return -1;
    }
    if (mkdir(kWifiDir, 0755) != 0 && errno != EEXIST) {
        VELM_LOG(LOG_ERR, "Failed to create [%s] [%m]", kWifiDir);
        return -1;
    }
    if (convert_client_profiles(mac) != 0) return -1;
    return convert_access_point(mac);
}
