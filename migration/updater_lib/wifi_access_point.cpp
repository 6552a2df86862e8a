/*
 * Moves the old access-point settings into a "general" section of the card's new file.
 * convert_access_point is the way in: it returns 0 when there is no old file and removes that file
 * only after the new section was appended. convert reads the old section named by the wireless
 * product and fills one Section, while small helpers turn numeric codes into the new names. The
 * access point's security is worked out first because the guest network may take it over.
 */
#include <cstring>
#include <string>

#include "common/diag.h"
#include "velm/core/file.h"
#include "wifi_internal.h"

VELM_SOURCE_NAME("updater_lib");

namespace velm::migration::wifi {
namespace {

// Every hour of the week.
const std::string kWholeWeek(168, '1');

// Holds borrowed pointers: literals, values inside the old section's hash, or the process-wide
// default credentials. A Security must therefore not be used after that hash is freed.
struct Security {
    const char *security;
    const char *encryption;
    const char *password; // plain text
};

// Maps the one-character codes "1", "2" and "3" to names[0], names[1] and names[2]. Null, an empty
// string, "0", "4" or a longer text such as "12" gives szOther.
const char *pick(const char *szValue, const char *const (&names)[3], const char *szOther) {
    for (int i = 0; i < 3; ++i) {
        // The second character is looked at only once the first has matched, so an empty string is
        // not read past its end.
        if (szValue && szValue[0] == '1' + i && szValue[1] == '\0') return names[i];
    }
    return szOther;
}

// "2" gives PERSONAL_WPA2; a missing or unknown code falls back to the same name as "1".
const char *wpa_mode(const char *szWpa) {
    static const char *const kModes[3] = {"PERSONAL_WPA", "PERSONAL_WPA2", "PERSONAL_WPA_MIXED"};
    return pick(szWpa, kModes, "PERSONAL_WPA");
}

const char *enterprise_mode(const char *szWpa) {
    static const char *const kModes[3] = {"ENTERPRISE_WPA", "ENTERPRISE_WPA2", "ENTERPRISE_WPA_MIXED"};
    return pick(szWpa, kModes, "ENTERPRISE_WPA");
}

const char *cipher(const char *szType) {
    static const char *const kCiphers[3] = {"TKIP", "AES", "TKIP_AES"};
    return pick(szType, kCiphers, "TKIP");
}

const char *yes_if(bool b) { return b ? "yes" : "no"; }

// Access-point security and the RADIUS settings.
Security ap_security(const VLIBCSzHash *o, Section &s) {
    // A missing code counts as "0". That and any code other than "1", "2" or "3" matches no branch
    // below and keeps the "disabled" setting.
    const char *enc = value_or(o, "encryption", "0");
    // These placeholders are written for the modes without a RADIUS server too, so the new section
    // has the server keys in each mode.
    const char *server = "255.255.255.255", *port = "1812", *secret = "0";
    Security sec{"disabled", "AES", "0"};
    if (std::strcmp(enc, "1") == 0) {
        sec = {"WEP", "AES", value_or(o, "wep_key0", default_wep_key())};
    } else if (std::strcmp(enc, "2") == 0) {
        sec = {wpa_mode(VLIBCSzHashGetValue(o, "wpa")), cipher(VLIBCSzHashGetValue(o, "wpa_encrypt_type")),
               value_or(o, "wpa_passphrase", default_passphrase())};
    } else if (std::strcmp(enc, "3") == 0) {
        // Enterprise mode has no passphrase of its own: the password stays "0" and the credential
        // goes into the RADIUS secret instead.
        sec = {enterprise_mode(VLIBCSzHashGetValue(o, "wpa")), cipher(VLIBCSzHashGetValue(o, "wpa_encrypt_type")),
               "0"};
        server = value_or(o, "auth_server_addr", "11.11.11.11");
        port = value_or(o, "auth_server_port", "1812");
        secret = value_or(o, "auth_server_shared_secret", default_passphrase());
    }
    s.set("security", sec.security);
    s.set("encryption", sec.encryption);
    s.set("auth_server_ip", server);
    s.set("auth_server_Port", port);
    s.set("auth_server_shared_secret", secret);
    s.set_password("password", sec.password);
    // The caller gets the password still in plain text, since guest_security may have to pass it
    // through set_password again.
    return sec;
}

void guest_security(const VLIBCSzHash *o, const Security &ap, Section &s) {
    const char *enc = value_or(o, "guest_net_encryption", "0");
    // Codes "0", "1" and "2" replace this copy with the guest's own settings. Any other code, "3"
    // for example, leaves the guest network with the access point's mode, cipher and password.
    Security sec = ap;
    if (std::strcmp(enc, "0") == 0) {
        sec = {"disabled", "AES", "0"};
    } else if (std::strcmp(enc, "1") == 0) {
        sec = {"WEP", "AES", value_or(o, "guest_net_wep_key0", default_wep_key())};
    } else if (std::strcmp(enc, "2") == 0) {
        sec = {wpa_mode(VLIBCSzHashGetValue(o, "guest_net_wpa")),
               cipher(VLIBCSzHashGetValue(o, "guest_net_wpa_encrypt_type")),
               value_or(o, "guest_net_wpa_passphrase", default_passphrase())};
    }
    s.set("guest_security", sec.security);
    s.set("guest_encryption", sec.encryption);
    s.set_password("guest_password", sec.password);
}

// False when the product name or its old section cannot be read, or when building or appending the
// new section fails.
bool convert(const char *szFile, const char *szMacText) {
    char product[256];
    if (!read_wireless_product(product, sizeof product)) return false;
    Hash old = read_section(kOldApConf, product);
    if (!old) return false;
    // Values taken from o point into old, which has to stay alive until the last set call below.
    const VLIBCSzHash *o = old.get();
    const bool pci = pci_wifi();
    Section s;
    s.set("bssid", szMacText);
    s.set("driver", "nl80211");
    s.set("enabled", value_or(o, "enable", "no"));
    s.set("ssid", value_or(o, "ssid", "Marrowvault"));
    // The old key says "hide" and the new one says "show", so the test is inverted: "0" or a
    // missing key gives "yes", "1" gives "no".
    s.set("display_ssid", yes_if(std::strcmp(value_or(o, "ignore_broadcast_ssid", "0"), "0") == 0));
    s.set("mode", "gn");
    s.set("bandwidth", "20_40MHZ");
    s.set("channel", value_or(o, "channel", "6"));
    s.set("tx_power", "high");
    s.set("max_num_client", "256");
    s.set("wmm_enabled", "yes");
    s.set("schedule_enabled", yes_if(value_is(o, "wifi_sched_enabled", "1")));
    s.set("is_pci_interface", yes_if(pci));
    s.set("schedule", value_or(o, "wifi_sched", kWholeWeek.c_str()));
    const Security ap = ap_security(o, s);
    s.set("guest_support", yes_if(pci));
    s.set("guest_enabled", yes_if(value_is(o, "guest_net_enable", "1")));
    s.set("guest_ssid", value_or(o, "guest_net_ssid", "MarrowvaultGuest"));
    s.set("guest_display_ssid",
          yes_if(std::strcmp(value_or(o, "guest_net_ignore_broadcast_ssid", "0"), "0") == 0));
    s.set("guest_bssid", value_or(o, "bssid", "aa:aa:aa:aa:aa:aa"));
    s.set("guest_max_num_client", "256");
    guest_security(o, ap, s);
    s.set("guest_allow_access_guest", yes_if(std::strcmp(value_or(o, "ap_isolate", "0"), "0") == 0));
    s.set("guest_allow_access_lan", yes_if(value_is(o, "guest_net_lan_block", "1")));
    s.set("guest_allow_access_http_https_only", yes_if(value_is(o, "guest_net_internet_block", "1")));
    s.set("guest_schedule_enabled", yes_if(value_is(o, "guest_net_sched_enable", "1")));
    // Without a PCI card the old guest schedule is ignored and the whole week is allowed.
    s.set("guest_schedule", pci ? value_or(o, "guest_net_sched", kWholeWeek.c_str()) : kWholeWeek.c_str());
    s.set("mac_filter_policy", "deny");
    // Section remembers a failed set, so this one check covers all the calls above.
    return s.append_to(szFile, "general") == 0;
}

}  // namespace

int convert_access_point(const char *szMacText) {
    // No old file means there is nothing to convert, which counts as success.
    if (!VLIBCFileIsRegular(kOldApConf)) return 0;
    const std::string file = std::string(kWifiDir) + "wifi_ap_" + szMacText;
    if (!convert(file.c_str(), szMacText)) {
        VELM_LOG(LOG_ERR, "Failed to read ap record");
        return -1;
    }
    // Reached only after the append succeeded; a failed conversion returns earlier and keeps the
    // old file as the source for another run.
    VLIBCFileUnlink(kOldApConf);
    return 0;
}

}  // namespace velm::migration::wifi
