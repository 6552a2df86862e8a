#include "common/diag.h"
#include "velm/core/file.h"
#include "velm/migration.h"
#include "wifi_internal.h"

VELM_SOURCE_NAME("updater_lib");

// Models without a built-in wireless card lose the wireless interface,
// bridge, DHCP and access-point files that an earlier firmware left.
extern "C" int MigrateCheckPciWifi(void) {
    if (velm::migration::wifi::pci_wifi()) return 0;
    static constexpr const char *kFiles[] = {
        "/etc/sysconfig/network-scripts/ifcfg-wlan0",
        "/etc/sysconfig/network-scripts/ifcfg-lbr0",
        "/etc/sysconfig/network-scripts/ifcfg-br0",
        "/usr/velm/etc/pci-wireless.info",
        "/etc/dhcpd/dhcpd-lbr0-lbr0.info",
        "/etc/dhcpd/dhcpd-lbr0-lbr0.conf",
        "/etc/hostapd/hostapd-wlan0.info",
        "/etc/hostapd/hostapd-wlan0.conf",
    };
    for (const char *path : kFiles) VLIBCFileUnlink(path);
    if (VLIBCFileIsRegular("/etc/sysconfig/network-scripts/ifcfg-eth0")) {
        VLIBCFileRemoveKey("/etc/sysconfig/network-scripts/ifcfg-eth0", "BRIDGE");
    }
    return 0;
}
