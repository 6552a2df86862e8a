// Helpers of the wireless and guest-network migration steps.
#pragma once

#include <memory>

#include "common/owners.h"
#include "velm/core/strhash.h"

// Default credentials of the wireless conversion: the settings below of
// "/etc.defaults/velminfo.conf", with these values when absent.
#define VELM_WIFI_DEFAULT_PASSPHRASE "qlmtrbvex" /* also the default RADIUS secret */
#define VELM_WIFI_DEFAULT_CLIENT_KEY "wqj"

namespace velm::migration::wifi {

inline constexpr char kDefaultsFile[] = "/etc.defaults/velminfo.conf";
inline constexpr char kPassphraseSetting[] = "wifi_default_passphrase";
inline constexpr char kClientKeySetting[] = "wifi_default_client_key";
inline constexpr char kInfoFile[] = "/etc/velminfo.conf";
inline constexpr char kWirelessInfo[] = "/tmp/wireless.info";
inline constexpr char kOldApConf[] = "/usr/velm/etc/wireless_ap.conf";
inline constexpr char kOldClientConf[] = "/usr/velm/etc/wireless.conf";
inline constexpr char kWifiDir[] = "/usr/velm/etc/wifi/";
inline constexpr char kSectionLineFormat[] = "\t%s=%s\n";

const char *default_passphrase();
// The last five letters of the default passphrase.
const char *default_wep_key();
const char *default_client_key();

// True when the model has a built-in PCI wireless card.
bool pci_wifi();

// `PRODUCT` of "/tmp/wireless.info", read only when it is root's own file
// (never through a link). True when found.
bool read_wireless_product(char *szBuf, int cbBuf);

using Hash = velm::SzHashOwner;

// A new section being built; remembers the first failure.
class Section {
public:
    Section();
    void set(const char *szKey, const char *szValue);
    // Stores the password in its encrypted form.
    void set_password(const char *szKey, const char *szPlain);
    bool ok() const { return ok_; }
    bool encrypt_failed() const { return encrypt_failed_; }
    // Appends the section to the file (left alone when it exists). 0 or -1.
    int append_to(const char *szFile, const char *szName);

private:
    Hash hash_;
    bool ok_ = true;
    bool encrypt_failed_ = false;
};

// The pairs of one section of an old file; null on a failed read.
Hash read_section(const char *szFile, const char *szSection);
// The value of the key, or the fallback when absent.
const char *value_or(const VLIBCSzHash *pHash, const char *szKey, const char *szFallback);
// True when the key's value equals szValue.
bool value_is(const VLIBCSzHash *pHash, const char *szKey, const char *szValue);

// Gives `net_topology` its current name: the old modes of a PCI card are
// renamed, otherwise the old access point decides. False on a failed read
// or write.
bool update_topology();

// Converts every client network of the old file into the client-profile file
// of the card; the old file goes once all are written. 0 or -1.
int convert_client_profiles(const char *szMacText);
// Converts the access point of the old file into the access-point file of
// the card; the old file goes once it is written. 0 or -1.
int convert_access_point(const char *szMacText);

}  // namespace velm::migration::wifi
