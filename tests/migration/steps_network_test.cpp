// The network, VPN, DDNS and firewall migration steps against the files
// they edit. Every step runs twice: the second run changes no byte.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "sandbox.h"
#include "velm/core/base64.h"
#include "velm/core/file.h"
#include "velm/migration.h"
#include "velm/services/firewall.h"

using namespace velm::test;

namespace {

// Contents of the files (absent ones as "<absent>").
std::map<std::string, std::string> snapshot(const std::vector<std::string> &paths) {
    std::map<std::string, std::string> out;
    for (const std::string &p : paths) {
        struct stat st;
        // lstat looks at the name itself, so a dangling link does not count as absent. A folder is
        // recorded only as present: changes inside it go unnoticed unless its files are listed
        // too.
        out[p] = lstat(p.c_str(), &st) != 0 ? "<absent>" : S_ISDIR(st.st_mode) ? "<dir>" : read_file(p);
    }
    return out;
}

// Runs the step a second time and checks that it changes none of the files.
void second_run_changes_nothing(int (*step)(void), int expected, const std::vector<std::string> &paths) {
    // The state to keep is taken here, so the caller normally runs the step once before. Called
    // without that first run, it checks that the step leaves a fresh file alone. Only the listed
    // paths are compared.
    auto before = snapshot(paths);
    EXPECT_EQ(step(), expected);
    EXPECT_EQ(snapshot(paths), before);
}

constexpr char kScript[] = "/usr/velm/etc/rc.d/S01iptables.sh";

TEST(NetworkSteps, FirewallScriptGetsTheDosRules) {
    struct Case {
        const char *name, *before, *after;
    } cases[] = {
        {"old script", "PORTFW=\"portfw\"\nstart() {\n\t\tservices=\"$NAT $NATTEST $FW $PORTFW\"\n}\n",
         "PORTFW=\"portfw\"\nDOS=\"fw_dos\"\nstart() {\n\t\tservices=\"$NAT $NATTEST $FW $PORTFW $DOS\"\n}\n"},
        {"already converted", "PORTFW=\"portfw\"\nDOS=\"fw_dos\"\n\t\tservices=\"$NAT $NATTEST $FW $PORTFW $DOS\"\n",
         "PORTFW=\"portfw\"\nDOS=\"fw_dos\"\n\t\tservices=\"$NAT $NATTEST $FW $PORTFW $DOS\"\n"},
        {"other lines alike stay", "#PORTFW=\"portfw\"\nPORTFW=\"portfw\" # x\n", "#PORTFW=\"portfw\"\nPORTFW=\"portfw\" # x\n"},
    };
    // The DOS line goes in right after the PORTFW line, and $DOS goes inside the closing quote of
    // the services line. Both PORTFW lines of the last case differ from the plain assignment, one
    // by a leading # and one by a trailing remark, so neither is taken as the place to insert.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(kScript, c.before, 0755);
        EXPECT_EQ(UpdateIptablesDos(), 0);
        EXPECT_EQ(read_file(kScript), c.after);
        second_run_changes_nothing(UpdateIptablesDos, 0, {kScript});
    }
    // A missing script is nothing to do: the step succeeds and must not create one.
    remove_path(kScript);
    EXPECT_EQ(UpdateIptablesDos(), 0);
    EXPECT_FALSE(exists(kScript));
}

TEST(NetworkSteps, HostNameMovesIntoItsFile) {
    auto initctl = install_fake("/sbin/initctl");
    install_fake("/usr/sbin/syslog-ng");
    write_file("/etc/sysconfig/network", "NETWORKING=yes\nHOSTNAME=\"shelf-1\"\n");
    // The name loses its quotes on the way, its old line is removed, and the running system takes
    // the name at once, as the hostname command shows below.
    ASSERT_EQ(UpdateHostnameFile(), 0);
    EXPECT_EQ(read_file("/etc/hostname"), "shelf-1\n");
    EXPECT_EQ(read_file("/etc/sysconfig/network"), "NETWORKING=yes\n");
    EXPECT_EQ(run({"/bin/hostname"}).out, "shelf-1\n");
    EXPECT_EQ(initctl.calls(), (std::vector<std::vector<std::string>>{{"/sbin/initctl", "reload", "syslog-ng"}}));
    second_run_changes_nothing(UpdateHostnameFile, 0, {"/etc/hostname", "/etc/sysconfig/network"});
    // Still the one reload from the first run: a run that finds the name already in its file must
    // not disturb the logger again.
    EXPECT_EQ(initctl.calls().size(), 1u);

    // Neither place holds a name: nothing to go on.
    remove_path("/etc/hostname");
    // The first run took HOSTNAME out of the network file, so with /etc/hostname gone too there is
    // no source left. The step has to fail without leaving an empty file.
    EXPECT_EQ(UpdateHostnameFile(), -1);
    EXPECT_FALSE(exists("/etc/hostname"));
    EXPECT_TRUE(syslog_contains("failed to get HOSTNAME from /etc/sysconfig/network["));
}

TEST(NetworkSteps, IpsecProgramsLeaveUsrLocal) {
    // ipsec and x stand in both places, a.so only in the old one. The copy already in the new
    // place wins over the old one, a.so is moved, and the old paths go in either case.
    write_file("/usr/sbin/ipsec", "new", 0755);
    write_file("/usr/local/sbin/ipsec", "old", 0755);
    write_file("/usr/local/lib/ipsec/a.so", "lib");
    write_file("/usr/velm/ipsec/libexec/x", "new");
    write_file("/usr/local/libexec/ipsec/x", "old");
    EXPECT_EQ(UpdateIpsecPath(), 0);
    EXPECT_EQ(read_file("/usr/sbin/ipsec"), "new");
    EXPECT_FALSE(exists("/usr/local/sbin/ipsec"));
    EXPECT_EQ(read_file("/usr/velm/ipsec/lib/a.so"), "lib");
    EXPECT_FALSE(exists("/usr/local/lib/ipsec"));
    EXPECT_EQ(read_file("/usr/velm/ipsec/libexec/x"), "new");
    EXPECT_FALSE(exists("/usr/local/libexec/ipsec"));
    second_run_changes_nothing(UpdateIpsecPath, 0,
                               {"/usr/sbin/ipsec", "/usr/velm/ipsec/lib/a.so", "/usr/velm/ipsec/libexec/x",
                                "/usr/local/sbin/ipsec", "/usr/local/lib/ipsec"});
}

TEST(NetworkSteps, DdnsHeartbeatForTheMakersService) {
    const std::string conf = "[Korvalen]\n\tprovider=Korvalen\n\tenable_heartbeat=no\n[other]\n\tprovider=x\n";
    write_file("/etc/ddns.conf", conf);
    EXPECT_EQ(UpdateDDNSHeartbeat(), 0);
    char value[8] = "";
    ASSERT_EQ(VLIBCFileGetSectionValue("/etc/ddns.conf", "Korvalen", "enable_heartbeat", value, sizeof(value)), 0);
    EXPECT_STREQ(value, "yes");
    // The -1 shows that the key was not added to the other section: the heartbeat is switched on
    // for one provider only.
    EXPECT_EQ(VLIBCFileGetSectionValue("/etc/ddns.conf", "other", "enable_heartbeat", value, sizeof(value)), -1);
    second_run_changes_nothing(UpdateDDNSHeartbeat, 0, {"/etc/ddns.conf"});

    write_file("/etc/ddns.conf", "[other]\n\tprovider=x\n");
    // This is the first run on the new content: without the provider's section the step succeeds
    // and adds none.
    second_run_changes_nothing(UpdateDDNSHeartbeat, 0, {"/etc/ddns.conf"});
}

TEST(NetworkSteps, DdnsPasswordsEncryptedOnce) {
    // The step still returns 0 with this password left plain, so one value it cannot convert does
    // not keep the password of section a from being encrypted.
    const std::string long_password(150, 'p');  // too long once encrypted
    write_file("/etc/ddns.conf", "[a]\n\tpasswd=secret\n[b]\n\tpasswd=" + long_password + "\n[c]\n\tprovider=x\n");
    EXPECT_EQ(UpdateDDNSPassword(), 0);
    char stored[173] = "", plain[173] = "";
    ASSERT_EQ(VLIBCFileGetSectionValue("/etc/ddns.conf", "a", "passwd", stored, sizeof(stored)), 0);
    EXPECT_STRNE(stored, "secret");
    ASSERT_NE(VLIBCryptSzDecrypt(stored, plain, sizeof(plain)), nullptr);
    EXPECT_STREQ(plain, "secret");
    ASSERT_EQ(VLIBCFileGetSectionValue("/etc/ddns.conf", "b", "passwd", stored, sizeof(stored)), 0);
    EXPECT_EQ(stored, long_password);
    // Encrypted text is itself a valid-looking password, so a repeat that did not know the work
    // was done would encrypt it again and the stored value would no longer decrypt to the original
    // in one pass.
    second_run_changes_nothing(UpdateDDNSPassword, 0, {"/etc/ddns.conf"});
}

TEST(NetworkSteps, DdnsPasswordsOfLongProviderNamesEncryptedToo) {
    // Sections are named after the provider's domain, longer than the 15
    // characters the DDNS section list keeps.
    write_file("/etc/ddns.conf", "[members.ddns-example.org]\n\tpasswd=long-name\n[Korvalen]\n\tpasswd=short\n");
    // The longer section name has 24 characters. If it were cut to 15, looking it up in the file
    // would find no such section and its password would stay plain.
    EXPECT_EQ(UpdateDDNSPassword(), 0);
    for (const auto &[section, password] :
         {std::pair{"members.ddns-example.org", "long-name"}, std::pair{"Korvalen", "short"}}) {
        char stored[173] = "", plain[173] = "";
        ASSERT_EQ(VLIBCFileGetSectionValue("/etc/ddns.conf", section, "passwd", stored, sizeof(stored)), 0);
        ASSERT_NE(VLIBCryptSzDecrypt(stored, plain, sizeof(plain)), nullptr) << section;
        EXPECT_STREQ(plain, password) << section;
    }
    EXPECT_TRUE(exists("/usr/velm/etc/.migrated/UpdateDDNSPassword"));
    second_run_changes_nothing(UpdateDDNSPassword, 0, {"/etc/ddns.conf"});
}

TEST(NetworkSteps, DdnsPasswordsAllOrNoneWhenTheFileCannotBeWritten) {
    const std::string conf = "[a]\n\tpasswd=first\n[b]\n\tpasswd=second\n";
    write_file("/etc/ddns.conf", conf);
    // The first sync of a new /etc/ddns.conf fails: no password may be left
    // behind in the old form while the step counts as done.
    inject_fault("fsync", "/etc/ddns.conf", 1, EIO);
    EXPECT_EQ(UpdateDDNSPassword(), -1);
    // The file must be byte for byte the old one: with one password encrypted and the other plain,
    // a later run could not treat both alike.
    EXPECT_EQ(read_file("/etc/ddns.conf"), conf);
    // A marker here would make later runs skip the step and leave both passwords plain for good.
    EXPECT_FALSE(exists("/usr/velm/etc/.migrated/UpdateDDNSPassword"));

    // The next run converts every password, once.
    EXPECT_EQ(UpdateDDNSPassword(), 0);
    // The fault was set for one sync only, so the run just above goes through and leaves each
    // password encrypted a single time.
    for (const auto &[section, password] : {std::pair{"a", "first"}, std::pair{"b", "second"}}) {
        char stored[173] = "", plain[173] = "";
        ASSERT_EQ(VLIBCFileGetSectionValue("/etc/ddns.conf", section, "passwd", stored, sizeof(stored)), 0);
        ASSERT_NE(VLIBCryptSzDecrypt(stored, plain, sizeof(plain)), nullptr) << section;
        EXPECT_STREQ(plain, password) << section;
    }
    second_run_changes_nothing(UpdateDDNSPassword, 0, {"/etc/ddns.conf"});
}

TEST(NetworkSteps, DnsPodSectionRenamed) {
    write_file("/etc/ddns.conf", "[www.dnspod.com]\n\tprovider=www.dnspod.com\n\tuser=u\n[x]\n\tprovider=y\n");
    EXPECT_EQ(UpdateDDNSConfDNSPod(), 0);
    VLIBCSzList *names = VLIBCSzListAlloc(512);
    // The renamed section moves to the end of the file, so x now comes first. The provider value
    // changes along with the section name, while other keys such as user are carried over.
    ASSERT_EQ(VLIBCFileEnumSection("/etc/ddns.conf", &names), 2);
    EXPECT_STREQ(VLIBCSzListGet(names, 0), "x");
    EXPECT_STREQ(VLIBCSzListGet(names, 1), "www.dnspod.cn");
    // The list belongs to the test, and it is freed only after the last name has been compared.
    VLIBCSzListFree(names);
    char value[32] = "";
    ASSERT_EQ(VLIBCFileGetSectionValue("/etc/ddns.conf", "www.dnspod.cn", "provider", value, sizeof(value)), 0);
    EXPECT_STREQ(value, "www.dnspod.cn");
    ASSERT_EQ(VLIBCFileGetSectionValue("/etc/ddns.conf", "www.dnspod.cn", "user", value, sizeof(value)), 0);
    EXPECT_STREQ(value, "u");
    EXPECT_TRUE(syslog_contains("UpdateDDNSConfDNSPod: www.dnspod.cn Success"));
    second_run_changes_nothing(UpdateDDNSConfDNSPod, 0, {"/etc/ddns.conf"});

    // Both present: the old one stays as it was.
    const std::string both = "[www.dnspod.com]\n\tuser=old\n[www.dnspod.cn]\n\tuser=new\n";
    write_file("/etc/ddns.conf", both);
    // Renaming here would give two sections of the same name, so the step succeeds without
    // touching either.
    EXPECT_EQ(UpdateDDNSConfDNSPod(), 0);
    EXPECT_EQ(read_file("/etc/ddns.conf"), both);
}

TEST(NetworkSteps, OpenVpnProfilesGetTheRoutePlugin) {
    const std::string dir = "/usr/velm/etc/velmvpnclient/openvpn/";
    const std::string plugin = "/lib/openvpn/openvpn-down-root.so /usr/velm/etc.defaults/velmvpnclient/scripts/ip-down";
    write_file(dir + "ovpn_1.conf", "remote x\n");
    write_file(dir + "ovpn_1.conf.bak", "remote x\n");
    write_file(dir + "client_o1", "#plugin old\nplugin /old.so\nremote y\n");
    write_file(dir + "client_o2", "remote z\n");
    write_file(dir + "other", "plugin /old.so\n");
    // The folder part is 36 characters and the name 70, so the path has 106. The step passes over
    // such a file and still returns 0.
    const std::string long_name = "ovpn_" + std::string(60, 'x') + ".conf";  // path over 99 bytes
    write_file(dir + long_name, "remote x\n");
    EXPECT_EQ(UpdateOpenVPNClientConf(), 0);
    // The two kinds of file are treated differently: an ovpn_ profile without a plugin line gets
    // one appended, written with an equals sign, while a client_ file only has an existing plugin
    // line replaced, written with a space. That is why client_o2 stays unchanged, and the
    // commented line in client_o1 too.
    EXPECT_EQ(read_file(dir + "ovpn_1.conf"), "remote x\nplugin=" + plugin + "\n");
    EXPECT_EQ(read_file(dir + "ovpn_1.conf.bak"), "remote x\n");
    EXPECT_EQ(read_file(dir + "client_o1"), "#plugin old\nplugin " + plugin + "\nremote y\n");
    EXPECT_EQ(read_file(dir + "client_o2"), "remote z\n");
    EXPECT_EQ(read_file(dir + "other"), "plugin /old.so\n");
    EXPECT_EQ(read_file(dir + long_name), "remote x\n");
    second_run_changes_nothing(UpdateOpenVPNClientConf, 0,
                               {dir + "ovpn_1.conf", dir + "client_o1", dir + "client_o2", dir + long_name});
    // A missing folder is logged but is no failure.
    remove_path("/usr/velm/etc/velmvpnclient");
    EXPECT_EQ(UpdateOpenVPNClientConf(), 0);
    EXPECT_TRUE(syslog_contains("Fail to open folder (/usr/velm/etc/velmvpnclient/openvpn)"));
}

TEST(NetworkSteps, DomainDnsBecomesTheStaticList) {
    install_fake("/bin/ps", "exit 0");
    install_fake("/usr/velm/etc/rc.d/S13velmrelayd.sh");
    write_file("/etc/velminfo.conf", "dns_mode=\"auto\"\ndomain_dns=\"10.2.2.2\"\n");
    EXPECT_EQ(UpdateDomainDns(), 0);
    EXPECT_EQ(read_file("/etc/resolv.conf"), "nameserver\t10.2.2.2\n");
    // The address now lives in resolv.conf, so domain_dns is removed and the mode turns static.
    // With that key gone, the second run has nothing left to move.
    EXPECT_EQ(read_file("/etc/velminfo.conf"), "dns_mode=\"static\"\n");
    second_run_changes_nothing(UpdateDomainDns, 0, {"/etc/resolv.conf", "/etc/velminfo.conf"});

    // A value that is no address stays for another try.
    write_file("/etc/velminfo.conf", "domain_dns=\"dns.example\"\n");
    EXPECT_EQ(UpdateDomainDns(), -1);
    EXPECT_EQ(read_file("/etc/velminfo.conf"), "domain_dns=\"dns.example\"\n");
}

TEST(NetworkSteps, TftpJoinsTheRegistry) {
    write_file("/etc/velminfo.conf", "");
    EXPECT_EQ(UpdateTftpFirewall(), 0);
    struct stat st;
    ASSERT_EQ(stat("/usr/velm/etc/services.d", &st), 0);
    // The mask drops the file type but keeps the set-id and sticky bits, so an extra one of those
    // would fail the check as well.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    VELM_FW_SERVICE *list = nullptr;
    ASSERT_GT(VELMFirewallServiceEnum(&list), 0);
    VELM_FW_SERVICE *tftp = VELMFirewallServiceFind(list, "TFTP");
    ASSERT_NE(tftp, nullptr);
    EXPECT_EQ(tftp->dstProtocol, 2);
    // The count is asserted first because the next line reads entry 0.
    ASSERT_EQ(tftp->pDstPorts->nItem, 1);
    EXPECT_STREQ(VLIBCSzListGet(tftp->pDstPorts, 0), "69");
    EXPECT_EQ(tftp->portForward, 1);
    EXPECT_STREQ(tftp->szTitleKey, "firewall_service_opt_tftp");
    EXPECT_STREQ(tftp->szDescKey, "firewall_service_desc_tftp");
    // The entry found above is part of this list, so it must not be used after this call.
    VELMFirewallServiceFree(list);
    second_run_changes_nothing(UpdateTftpFirewall, 0, {"/usr/velm/etc/services.d/velm_tftpsys.sc"});
}

}  // namespace
