/*
 * Rewrites net_topology in the new vocabulary. With a PCI card the stored mode is renamed; without
 * one the old access point's "enable" value decides. It has to run before convert_access_point,
 * which removes the file read here.
 */
#include <cstring>

#include "common/diag.h"
#include "velm/core/file.h"
#include "wifi_internal.h"

VELM_SOURCE_NAME("updater_lib");

namespace velm::migration::wifi {
namespace {

bool set_topology(const char *szValue) {
    return VLIBCFileSetKeyValue(kInfoFile, "net_topology", szValue, VLIBC_KEYVALUE_QUOTED_FORMAT) > 0;
}

}  // namespace

bool update_topology() {
    if (pci_wifi()) {
        char current[64];
        // No stored mode means nothing to rename, which is not an error.
        if (VLIBCFileGetKeyValue(kInfoFile, "net_topology", current, sizeof current, 0) <= 0) return true;
        if (std::strcmp(current, "sta") == 0) return set_topology("client");
        if (std::strcmp(current, "ap") == 0) return set_topology("bridge");
        // Other values, such as an already renamed "client", stay as they are, so a second run
        // changes nothing.
        return true;
    }
    if (!VLIBCFileIsRegular(kWirelessInfo) || !VLIBCFileIsRegular(kOldApConf)) return true;
    char product[256];
    if (!read_wireless_product(product, sizeof product)) return false;
    Hash ap = read_section(kOldApConf, product);
    if (!ap) return false;
    return set_topology(value_is(ap.get(), "enable", "yes") ? "router" : "client");
}

}  // namespace velm::migration::wifi
