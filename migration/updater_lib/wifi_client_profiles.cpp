/*
 * Turns each section of the old client file into a section of the same name in the card's
 * client-profile file. convert_client_profiles lists the section names and hands them one by one
 * to convert_one, stopping at the first failure. The old file is removed only when the whole list
 * went through.
 */
#include <cstring>
#include <string>

#include "common/diag.h"
#include "velm/core/file.h"
#include "velm/core/strlist.h"
#include "wifi_internal.h"

VELM_SOURCE_NAME("updater_lib");

namespace velm::migration::wifi {
namespace {

// Looks the old authentication name up by exact, case-sensitive match. A null or unknown name
// gives "disabled", the same as OPEN and SHARED.
const char *client_security(const char *szAuth) {
    static constexpr struct {
        const char *auth, *security;
    } kSecurity[] = {
        {"OPEN", "disabled"},         {"SHARED", "disabled"},       {"WEP", "WEP"},
        {"WEPAUTO", "WEP"},           {"WPAPSK", "PERSONAL_WPA"},   {"WPA2PSK", "PERSONAL_WPA2"},
        {"WPAEAP", "ENTERPRISE_WPA"}, {"WPA2EAP", "ENTERPRISE_WPA2"},
    };
    for (const auto &row : kSecurity) {
        if (szAuth && std::strcmp(szAuth, row.auth) == 0) return row.security;
    }
    return "disabled";
}

bool convert_one(const char *szFile, const char *szName) {
    Hash old = read_section(kOldClientConf, szName);
    if (!old) return false;
    const VLIBCSzHash *o = old.get();
    // May be null: a missing address is told apart from a written one both for "ip" and for
    // "is_dhcp" below.
    const char *ip = VLIBCSzHashGetValue(o, "IPADDR");
    Section s;
    s.set("netmask", value_or(o, "NETMASK", "255.255.255.0"));
    s.set("opmode", value_or(o, "MODE", "Master"));
    s.set("security", client_security(VLIBCSzHashGetValue(o, "AUTH")));
    s.set("ip", ip ? ip : "255.255.255.255");
    s.set("encryption", value_or(o, "ENCRYPT", "AES"));
    s.set("access_time", value_or(o, "ACCESS_TIME", "0"));
    s.set("gateway", value_or(o, "GATEWAY", "255.255.255.255"));
    // The section's own name stands in when the old section has no BSSID.
    s.set("bssid", value_or(o, "BSSID", szName));
    s.set("channel", "0");
    s.set("hwmode", "bgn");
    s.set("essid", value_or(o, "ESSID", "Marrowvault"));
    s.set("user", value_or(o, "USER", "user"));
    s.set_password("password", value_or(o, "KEY", default_client_key()));
    s.set("is_dhcp", ip && std::strcmp(ip, "DHCP") != 0 ? "no" : "yes");
    return s.append_to(szFile, szName) == 0;
}

}  // namespace

int convert_client_profiles(const char *szMacText) {
    if (!VLIBCFileIsRegular(kOldClientConf)) return 0;
    const std::string file = std::string(kWifiDir) + "wifi_client_" + szMacText;
    velm::SzListOwner names(VLIBCSzListAlloc(0));
    // A list that could not be allocated becomes -1 and shares the error path below. A count of 0
    // skips the loop, and the old file is removed as fully converted.
    int n = names ? VLIBCFileEnumSection(kOldClientConf, names.addr()) : -1;
    // Sections converted before a failure stay; the old file stays too.
    for (int i = 0; i < n; ++i) {
        if (!convert_one(file.c_str(), VLIBCSzListGet(names.get(), i))) {
            // The count doubles as the failure mark, so the check after the loop catches this case
            // as well as a failed listing.
            n = -1;
            break;
        }
    }
    if (n < 0) {
        VELM_LOG(LOG_ERR, "Failed to read client record");
        return -1;
    }
    VLIBCFileUnlink(kOldClientConf);
    return 0;
}

}  // namespace velm::migration::wifi
