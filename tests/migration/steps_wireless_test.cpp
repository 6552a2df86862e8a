/*
 * Runs the wireless migration steps on old files laid at their fixed system paths and reads back
 * what they wrote. Two inputs steer the branches: support_pci_wifi in /etc.defaults/velminfo.conf
 * says whether a card exists, and PRODUCT in /tmp/wireless.info names the section of the old
 * access point file to convert. The converted settings go to files named after a MAC address under
 * /usr/velm/etc/wifi, where passwords are stored encrypted, so the tests decrypt them before
 * comparing. Files carry over from one table row to the next, which is why the loops overwrite or
 * delete them before each call.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "local_user.h"
#include "migration/updater_lib/wifi_internal.h"
#include "sandbox.h"
#include "velm/core/base64.h"
#include "velm/core/file.h"
#include "velm/migration.h"

namespace {

using namespace velm::test;
namespace wifi = velm::migration::wifi;

constexpr char kMac[] = "00:11:32:0a:bc:de";
const std::string kApFile = std::string("/usr/velm/etc/wifi/wifi_ap_") + kMac;
const std::string kClientFile = std::string("/usr/velm/etc/wifi/wifi_client_") + kMac;
constexpr char kScripts[] = "/etc/sysconfig/network-scripts/";

// The reader reports success with a result above zero. Other results become a visible marker, so a
// missing key fails a comparison with readable text. The value is copied into the returned string
// before buf goes away.
std::string key(const std::string &file, const char *k) {
    char buf[256] = {};
    return VLIBCFileGetKeyValue(file.c_str(), k, buf, sizeof buf, 0) > 0 ? buf : "<absent>";
}

// Unlike the plain key reader, this one reports success with 0. The buffer is larger because
// encrypted passwords are read through it too.
std::string section_value(const std::string &file, const char *section, const char *k) {
    char buf[1024] = {};
    return VLIBCFileGetSectionValue(file.c_str(), section, k, buf, sizeof buf) == 0 ? buf : "<absent>";
}

std::string decrypted(const std::string &stored) {
    char plain[1024] = {};
    return VLIBCryptSzDecrypt(stored.c_str(), plain, sizeof plain) ? plain : "<undecodable>";
}

// Replaces the whole defaults file, so any other setting in it, such as a default passphrase, is
// gone after the call.
void set_pci_wifi(bool yes) {
    write_file("/etc.defaults/velminfo.conf", yes ? "support_pci_wifi=\"yes\"\n" : "support_pci_wifi=\"no\"\n");
}

// The section [other] comes first and says enable=no, so a reader that ignored the product name
// would pick up the wrong value. The body lands in [RT3070], and an empty body leaves that section
// without keys, which brings out the defaults.
void write_old_ap(const std::string &body) {
    write_file("/tmp/wireless.info", "PRODUCT=\"RT3070\"\n");
    write_file("/usr/velm/etc/wireless_ap.conf", "[other]\nenable=no\n[RT3070]\n" + body);
}

TEST(WirelessSteps, CheckPciWifiClearsWirelessFilesOnlyWithoutACard) {
    const std::vector<std::string> removed = {
        std::string(kScripts) + "ifcfg-wlan0", std::string(kScripts) + "ifcfg-lbr0",
        std::string(kScripts) + "ifcfg-br0",   "/usr/velm/etc/pci-wireless.info",
        "/etc/dhcpd/dhcpd-lbr0-lbr0.info",     "/etc/dhcpd/dhcpd-lbr0-lbr0.conf",
        "/etc/hostapd/hostapd-wlan0.info",     "/etc/hostapd/hostapd-wlan0.conf"};
    const std::string eth0 = std::string(kScripts) + "ifcfg-eth0";
    // The run with a card comes first and must leave every file; the run without one must delete
    // them all, so exists(path) has to equal pci. ifcfg-eth0 is not deleted, it only loses its
    // BRIDGE line.
    for (bool pci : {true, false}) {
        SCOPED_TRACE(pci);
        set_pci_wifi(pci);
        for (const auto &path : removed) write_file(path, "x=1\n");
        write_file(eth0, "DEVICE=eth0\nBRIDGE=br0\nONBOOT=yes\n");
        EXPECT_EQ(MigrateCheckPciWifi(), 0);
        for (const auto &path : removed) EXPECT_EQ(exists(path), pci) << path;
        EXPECT_EQ(read_file(eth0), pci ? "DEVICE=eth0\nBRIDGE=br0\nONBOOT=yes\n" : "DEVICE=eth0\nONBOOT=yes\n");
    }
    EXPECT_EQ(MigrateCheckPciWifi(), 0);  // nothing left to remove
}

TEST(WirelessSteps, GuestNetworkFollowsTheLocalSubnet) {
    struct Case {
        const char *ip, *mask, *gateway, *start, *end;
    } cases[] = {
        {"192.168.1.20", "255.255.255.0", "192.168.2.1", "192.168.2.2", "192.168.2.254"},
        {"10.1.5.5", "255.255.0.0", "10.2.0.1", "10.2.0.2", "10.2.255.254"},
        {"172.16.0.9", "255.255.255.252", "172.16.0.13", "172.16.0.14", "172.16.0.14"},
    };
    set_pci_wifi(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ip);
        // The step leaves a finished guest setup alone, so without these removals the later rows
        // would see the addresses of the first.
        remove_path("/etc/dhcpd");
        remove_path(std::string(kScripts) + "ifcfg-gbr");
        write_file(std::string(kScripts) + "ifcfg-lbr0",
                   std::string("IPADDR=") + c.ip + "\nNETMASK=" + c.mask + "\n");
        EXPECT_EQ(UpdateGuestNetConf(), 0);
        const std::string gbr = std::string(kScripts) + "ifcfg-gbr";
        EXPECT_EQ(key(gbr, "IPADDR"), c.gateway);
        EXPECT_EQ(key(gbr, "NETMASK"), c.mask);
        EXPECT_EQ(key(gbr, "BOOTPROTO"), "static");
        EXPECT_EQ(key(gbr, "ONBOOT"), "no");
        EXPECT_EQ(key(gbr, "PRIMARY"), "gwlan");
        EXPECT_EQ(key(gbr, "LOCAL_LAN"), "yes");
        const std::string conf = read_file("/etc/dhcpd/dhcpd-gbr-gbr.conf");
        EXPECT_NE(conf.find(std::string("dhcp-range=set:gbr,") + c.start + "," + c.end + "," + c.mask + ",86400\n"),
                  std::string::npos)
            << conf;
        EXPECT_NE(conf.find(std::string("dhcp-option=tag:gbr,option:router,") + c.gateway + "\n"), std::string::npos);
        // A new guest service is left disabled.
        EXPECT_EQ(key("/etc/dhcpd/dhcpd-gbr-gbr.info", "enable"), "no");
    }
}

TEST(WirelessSteps, GuestNetworkKeepsAnEnabledServiceAndUpdatesAnExistingBridge) {
    set_pci_wifi(true);
    write_file(std::string(kScripts) + "ifcfg-lbr0", "IPADDR=192.168.1.20\nNETMASK=255.255.255.0\n");
    write_file("/etc/dhcpd/dhcpd-gbr-gbr.info", "enable=\"yes\"\n");
    const std::string gbr = std::string(kScripts) + "ifcfg-gbr";
    // dhcpd-gbr-gbr.conf is not laid, which gives the step work to do although the bridge file
    // exists. Only the address and mask are rewritten there; ONBOOT=yes stays, where a newly made
    // file would get no.
    write_file(gbr, "DEVICE=gbr\nIPADDR=1.2.3.4\nNETMASK=255.0.0.0\nONBOOT=yes\n");
    EXPECT_EQ(UpdateGuestNetConf(), 0);
    EXPECT_EQ(read_file(gbr), "DEVICE=gbr\nIPADDR=192.168.2.1\nNETMASK=255.255.255.0\nONBOOT=yes\n");
    EXPECT_EQ(key("/etc/dhcpd/dhcpd-gbr-gbr.info", "enable"), "yes");
    // Both files in place: the next run leaves them alone.
    write_file(gbr, "DEVICE=gbr\n");
    EXPECT_EQ(UpdateGuestNetConf(), 0);
    EXPECT_EQ(read_file(gbr), "DEVICE=gbr\n");
}

TEST(WirelessSteps, GuestNetworkNeedsACardAndAUsableLocalSubnet) {
    // The rows are a missing card, missing keys, a loopback address, a mask whose one bits are not
    // contiguous, and a block of just two addresses. A guest net that cannot be derived is no
    // error: the step returns 0 and writes neither file.
    struct Case {
        bool pci;
        const char *lbr0;
    } cases[] = {
        {false, "IPADDR=192.168.1.20\nNETMASK=255.255.255.0\n"},
        {true, ""},
        {true, "IPADDR=127.0.0.1\nNETMASK=255.255.255.0\n"},
        {true, "IPADDR=192.168.1.20\nNETMASK=255.0.255.0\n"},
        {true, "IPADDR=192.168.1.20\nNETMASK=255.255.255.254\n"},  // no room for a range
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lbr0);
        set_pci_wifi(c.pci);
        write_file(std::string(kScripts) + "ifcfg-lbr0", c.lbr0);
        EXPECT_EQ(UpdateGuestNetConf(), 0);
        EXPECT_FALSE(exists(std::string(kScripts) + "ifcfg-gbr"));
        EXPECT_FALSE(exists("/etc/dhcpd/dhcpd-gbr-gbr.info"));
    }
    EXPECT_TRUE(syslog_contains("Failed to get key IPADDR from file /etc/sysconfig/network-scripts/ifcfg-lbr0."));
}

// Without wlan0 the old settings are not converted, so they stay in place and no wifi folder may
// appear. The removals happen regardless and also cover the guest interface and its DHCP file.
TEST(WirelessSteps, WifiConfWithoutWlan0RemovesOnlyTheOldFilterFiles) {
    const std::vector<std::string> removed = {"/etc/hostapd/mac_filter/mf.conf", "/etc/parental/timectrl.info",
                                              std::string(kScripts) + "ifcfg-gwlan", "/etc/dhcpd/dhcpd-gbr-gbr.conf"};
    const std::vector<std::string> kept = {"/usr/velm/etc/wireless.conf", "/usr/velm/etc/wireless_ap.conf",
                                           "/tmp/wireless.info"};
    for (const auto &path : removed) write_file(path, "x=1\n");
    for (const auto &path : kept) write_file(path, "x=1\n");
    EXPECT_EQ(UpdateWifiConf(), 0);
    for (const auto &path : removed) EXPECT_FALSE(exists(path)) << path;
    for (const auto &path : kept) EXPECT_TRUE(exists(path)) << path;
    EXPECT_FALSE(exists("/usr/velm/etc/wifi"));
}

TEST(WirelessSteps, ClientNetworksBecomeProfiles) {
    make_dir("/usr/velm/etc/wifi");
    write_file("/usr/velm/etc/wireless.conf",
               "[home]\nAUTH=WPA2PSK\nESSID=Home\nIPADDR=192.168.0.7\n"
               "[cafe]\nAUTH=WEPAUTO\nKEY=s3cret\nIPADDR=DHCP\nBSSID=00:aa:bb:cc:dd:ee\n"
               "[bare]\n");
    ASSERT_EQ(wifi::convert_client_profiles(kMac), 0);
    EXPECT_FALSE(exists("/usr/velm/etc/wireless.conf"));
    // home has a fixed address, so is_dhcp is no, and without a BSSID its section name is used. In
    // cafe, IPADDR=DHCP means yes. bare has no keys at all, so its rows show the default for each
    // field checked.
    struct Expect {
        const char *section, *key, *value;
    } expected[] = {
        {"home", "security", "PERSONAL_WPA2"}, {"home", "essid", "Home"},     {"home", "is_dhcp", "no"},
        {"home", "bssid", "home"},             {"home", "ip", "192.168.0.7"}, {"cafe", "security", "WEP"},
        {"cafe", "is_dhcp", "yes"},            {"cafe", "bssid", "00:aa:bb:cc:dd:ee"},
        {"bare", "security", "disabled"},      {"bare", "netmask", "255.255.255.0"},
        {"bare", "opmode", "Master"},          {"bare", "ip", "255.255.255.255"},
        {"bare", "essid", "Marrowvault"},      {"bare", "encryption", "AES"},
        {"bare", "is_dhcp", "yes"},            {"bare", "hwmode", "bgn"},
    };
    for (const Expect &e : expected) {
        EXPECT_EQ(section_value(kClientFile, e.section, e.key), e.value) << e.section << "." << e.key;
    }
    EXPECT_EQ(decrypted(section_value(kClientFile, "home", "password")), wifi::default_client_key());
    EXPECT_EQ(decrypted(section_value(kClientFile, "cafe", "password")), "s3cret");
    EXPECT_EQ(read_file(kClientFile).find("s3cret"), std::string::npos);
    EXPECT_NE(read_file(kClientFile).find("\n\tsecurity=WEP\n"), std::string::npos);
}

// Sections are converted one after another, so first is already in the new file when second fails.
// The old file stays, and a rerun must replace the stored section, not add another.
TEST(WirelessSteps, ClientConversionFailureKeepsTheOldFileAndDoesNotDuplicate) {
    make_dir("/usr/velm/etc/wifi");
    const std::string too_long(800, 'k');  // does not fit the stored form's buffer
    write_file("/usr/velm/etc/wireless.conf", "[first]\nKEY=abc\n[second]\nKEY=" + too_long + "\n");
    EXPECT_EQ(wifi::convert_client_profiles(kMac), -1);
    EXPECT_TRUE(exists("/usr/velm/etc/wireless.conf"));
    EXPECT_EQ(decrypted(section_value(kClientFile, "first", "password")), "abc");
    EXPECT_TRUE(syslog_contains("VLIBCryptSzEncrypt failed"));
    EXPECT_TRUE(syslog_contains("Failed to read client record"));
    EXPECT_FALSE(syslog_contains(too_long));

    write_file("/usr/velm/etc/wireless.conf", "[first]\nKEY=abc\n[second]\nKEY=def\n");
    EXPECT_EQ(wifi::convert_client_profiles(kMac), 0);
    const std::string text = read_file(kClientFile);
    EXPECT_EQ(text.find("[first]"), text.rfind("[first]"));
    EXPECT_EQ(decrypted(section_value(kClientFile, "second", "password")), "def");
}

TEST(WirelessSteps, AccessPointSecurity) {
    // encryption selects the kind: 1 is WEP, 2 personal, 3 enterprise. wpa then gives the version:
    // 1, 2 and 3 become WPA, WPA2 and WPA_MIXED. wpa_encrypt_type 2 is AES and 3 is TKIP_AES,
    // while 9 or a missing value falls back to TKIP. For the guest net, guest_net_encryption=3
    // means a copy of the access point's security, cipher and password.
    struct Case {
        const char *name, *old;
        const char *security, *encryption, *server, *port, *secret, *password;
        const char *guest_security, *guest_encryption, *guest_password;
    } cases[] = {
        {"open", "", "disabled", "AES", "255.255.255.255", "1812", "0", "0", "disabled", "AES", "0"},
        {"wep default key", "encryption=1\nguest_net_encryption=1\n", "WEP", "AES", "255.255.255.255", "1812", "0",
         "rbvex", "WEP", "AES", "rbvex"},
        {"wpa2 with guest wpa2 over ap wpa", "encryption=2\nwpa=1\nwpa_encrypt_type=2\nwpa_passphrase=pw1\n"
         "guest_net_encryption=2\nguest_net_wpa=2\nguest_net_wpa_encrypt_type=3\n",
         "PERSONAL_WPA", "AES", "255.255.255.255", "1812", "0", "pw1", "PERSONAL_WPA2", "TKIP_AES", "qlmtrbvex"},
        {"mixed mode", "encryption=2\nwpa=3\nwpa_encrypt_type=9\nguest_net_encryption=0\n", "PERSONAL_WPA_MIXED",
         "TKIP", "255.255.255.255", "1812", "0", "qlmtrbvex", "disabled", "AES", "0"},
        {"enterprise defaults", "encryption=3\nwpa=2\n", "ENTERPRISE_WPA2", "TKIP", "11.11.11.11", "1812",
         "qlmtrbvex", "0", "disabled", "AES", "0"},
        {"guest copies the ap", "encryption=2\nwpa=2\nwpa_passphrase=pw2\nguest_net_encryption=3\n",
         "PERSONAL_WPA2", "TKIP", "255.255.255.255", "1812", "0", "pw2", "PERSONAL_WPA2", "TKIP", "pw2"},
        {"radius kept as read", "encryption=3\nauth_server_addr=10.0.0.5\nauth_server_port=1645\n"
         "auth_server_shared_secret=rad\n", "ENTERPRISE_WPA", "TKIP", "10.0.0.5", "1645", "rad", "0", "disabled",
         "AES", "0"},
    };
    set_pci_wifi(false);
    make_dir("/usr/velm/etc/wifi");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        remove_path(kApFile);
        write_old_ap(c.old);
        ASSERT_EQ(wifi::convert_access_point(kMac), 0);
        EXPECT_FALSE(exists("/usr/velm/etc/wireless_ap.conf"));
        EXPECT_EQ(section_value(kApFile, "general", "security"), c.security);
        EXPECT_EQ(section_value(kApFile, "general", "encryption"), c.encryption);
        EXPECT_EQ(section_value(kApFile, "general", "auth_server_ip"), c.server);
        EXPECT_EQ(section_value(kApFile, "general", "auth_server_Port"), c.port);
        // Compared as stored: this secret is not encrypted, unlike the passwords, where even the
        // placeholder 0 is.
        EXPECT_EQ(section_value(kApFile, "general", "auth_server_shared_secret"), c.secret);
        EXPECT_EQ(decrypted(section_value(kApFile, "general", "password")), c.password);
        EXPECT_EQ(section_value(kApFile, "general", "guest_security"), c.guest_security);
        EXPECT_EQ(section_value(kApFile, "general", "guest_encryption"), c.guest_encryption);
        EXPECT_EQ(decrypted(section_value(kApFile, "general", "guest_password")), c.guest_password);
    }
}

TEST(WirelessSteps, AccessPointSettings) {
    // All ones is the default schedule, so all zeros of the same length shows whether an old value
    // was taken over.
    const std::string week(168, '1');
    const std::string custom(168, '0');
    // ignore_broadcast_ssid is turned round: 1, and 2 for the guest net, become a display value of
    // no. ap_isolate=1 likewise becomes guest_allow_access_guest=no. In the last row
    // guest_net_sched is set with neither a card nor guest_net_sched_enable, and the default is
    // written instead.
    struct Case {
        bool pci;
        std::string old;
        std::vector<std::pair<const char *, std::string>> expected;
    } cases[] = {
        {false, "",
         {{"bssid", kMac}, {"enabled", "no"}, {"ssid", "Marrowvault"}, {"display_ssid", "yes"}, {"channel", "6"},
          {"schedule_enabled", "no"}, {"is_pci_interface", "no"}, {"guest_support", "no"}, {"schedule", week},
          {"guest_ssid", "MarrowvaultGuest"}, {"guest_bssid", "aa:aa:aa:aa:aa:aa"},
          {"guest_allow_access_guest", "yes"}, {"guest_allow_access_lan", "no"}, {"guest_schedule", week},
          {"mac_filter_policy", "deny"}, {"driver", "nl80211"}}},
        {true,
         "enable=yes\nssid=Net\nignore_broadcast_ssid=1\nchannel=11\nwifi_sched_enabled=1\nwifi_sched=" + custom +
             "\nguest_net_enable=1\nguest_net_ignore_broadcast_ssid=2\nbssid=02:00:00:00:00:01\nap_isolate=1\n"
             "guest_net_lan_block=1\nguest_net_internet_block=1\nguest_net_sched_enable=1\nguest_net_sched=" +
             custom + "\n",
         {{"enabled", "yes"}, {"ssid", "Net"}, {"display_ssid", "no"}, {"channel", "11"}, {"schedule_enabled", "yes"},
          {"schedule", custom}, {"is_pci_interface", "yes"}, {"guest_support", "yes"}, {"guest_enabled", "yes"},
          {"guest_display_ssid", "no"}, {"guest_bssid", "02:00:00:00:00:01"}, {"guest_allow_access_guest", "no"},
          {"guest_allow_access_lan", "yes"}, {"guest_allow_access_http_https_only", "yes"},
          {"guest_schedule_enabled", "yes"}, {"guest_schedule", custom}}},
        {false, "guest_net_sched=" + custom + "\n", {{"guest_schedule", week}}},
    };
    make_dir("/usr/velm/etc/wifi");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.old);
        set_pci_wifi(c.pci);
        remove_path(kApFile);
        write_old_ap(c.old);
        ASSERT_EQ(wifi::convert_access_point(kMac), 0);
        for (const auto &[k, v] : c.expected) EXPECT_EQ(section_value(kApFile, "general", k), v) << k;
    }
}

// Without /tmp/wireless.info no section can be chosen, so the converter fails before it creates
// the new file and keeps the old one for another try.
TEST(WirelessSteps, AccessPointFailureKeepsTheOldFile) {
    make_dir("/usr/velm/etc/wifi");
    write_file("/usr/velm/etc/wireless_ap.conf", "[RT3070]\nenable=yes\n");
    EXPECT_EQ(wifi::convert_access_point(kMac), -1);  // no product name
    EXPECT_TRUE(exists("/usr/velm/etc/wireless_ap.conf"));
    EXPECT_TRUE(syslog_contains("Failed to read ap record"));
    EXPECT_FALSE(exists(kApFile));
}

TEST(WirelessSteps, TopologyGetsItsNewName) {
    // With a card the old name alone decides. Without one the enable key of the old access point
    // file does: yes turns ap into router, no turns router into client, and with no such file the
    // name stays.
    struct Case {
        bool pci;
        const char *before, *ap_enable, *after;
    } cases[] = {
        {true, "sta", nullptr, "client"},     {true, "ap", nullptr, "bridge"},
        {true, "router", nullptr, "router"},  {false, "ap", "yes", "router"},
        {false, "router", "no", "client"},    {false, "sta", nullptr, "sta"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.before) + (c.pci ? " pci" : ""));
        set_pci_wifi(c.pci);
        remove_path("/usr/velm/etc/wireless_ap.conf");
        if (c.ap_enable) write_old_ap(std::string("enable=") + c.ap_enable + "\n");
        write_file("/etc/velminfo.conf", std::string("net_topology=\"") + c.before + "\"\n");
        EXPECT_TRUE(wifi::update_topology());
        EXPECT_EQ(read_file("/etc/velminfo.conf"), std::string("net_topology=\"") + c.after + "\"\n");
    }
}

TEST(WirelessSteps, TopologyFailsWithoutAProductName) {
    set_pci_wifi(false);
    write_file("/tmp/wireless.info", "OTHER=1\n");
    write_file("/usr/velm/etc/wireless_ap.conf", "[RT3070]\nenable=yes\n");
    EXPECT_FALSE(wifi::update_topology());
    // The product file is not read through a symbolic link.
    write_file("/tmp/planted", "PRODUCT=\"RT3070\"\n");
    remove_path("/tmp/wireless.info");
    // The link leads to a valid product name, so the refusal can only come from the link itself.
    ASSERT_EQ(symlink("/tmp/planted", "/tmp/wireless.info"), 0);
    EXPECT_FALSE(wifi::update_topology());
    // Nor when another user made it: the product would pick the section.
    remove_path("/tmp/wireless.info");
    // O_EXCL makes the open fail if the file is already there, so the other user is certain to be
    // its owner. 17 is the length of the line with its line feed.
    ASSERT_TRUE(velm::test::as_user(velm::test::kLocalUser, [] {
        const int fd = open("/tmp/wireless.info", O_WRONLY | O_CREAT | O_EXCL, 0644);
        return fd >= 0 && write(fd, "PRODUCT=\"RT3070\"\n", 17) == 17 && close(fd) == 0;
    }));
    write_file("/etc/velminfo.conf", "net_topology=\"ap\"\n");
    EXPECT_FALSE(wifi::update_topology());
    // Without a card, ap with enable=yes would become router, so the unchanged name shows that the
    // step stopped before writing.
    EXPECT_EQ(read_file("/etc/velminfo.conf"), "net_topology=\"ap\"\n");
    make_dir("/usr/velm/etc/wifi");
    EXPECT_EQ(wifi::convert_access_point(kMac), -1);
    EXPECT_EQ(read_file("/usr/velm/etc/wireless_ap.conf"), "[RT3070]\nenable=yes\n");
}

}  // namespace

TEST(WirelessSteps, DefaultCredentialsAreSettings) {
    write_file("/etc.defaults/velminfo.conf",
               "support_pci_wifi=\"no\"\nwifi_default_passphrase=\"own-phrase-12345\"\nwifi_default_client_key=\"ck9\"\n");
    make_dir("/usr/velm/etc/wifi");
    // Neither net has a key of its own. WEP takes the end of the default passphrase, and the
    // guest's WPA2 takes it whole.
    write_old_ap("encryption=1\nguest_net_encryption=2\nguest_net_wpa=2\n");
    ASSERT_EQ(wifi::convert_access_point(kMac), 0);
    EXPECT_EQ(decrypted(section_value(kApFile, "general", "password")), "12345");  // WEP: its last five letters
    EXPECT_EQ(decrypted(section_value(kApFile, "general", "guest_password")), "own-phrase-12345");
    write_file("/usr/velm/etc/wireless.conf", "[home]\nAUTH=WPA2PSK\n");
    ASSERT_EQ(wifi::convert_client_profiles(kMac), 0);
    // Clients have their own default, apart from the access point's passphrase.
    EXPECT_EQ(decrypted(section_value(kClientFile, "home", "password")), "ck9");
}
