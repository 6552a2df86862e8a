// Files written fresh (content owing nothing to the old file) kept as links:
// root's own link is written through, any other link is replaced by the new
// file, a plain file is replaced. One table over every caller that writes
// a fresh file at a name an appliance may keep as a link.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "sandbox.h"
#include "velm/accounts/domain.h"
#include "velm/core/strlist.h"
#include "velm/services/dns.h"
#include "velm/services/net.h"

namespace {

using velm::test::exists;
using velm::test::install_fake;
using velm::test::make_dir;
using velm::test::read_file;
using velm::test::remove_path;
using velm::test::write_file;

// The seeded file names another device and user than the request, so the call has an old
// configuration to rewrite. The table row expects the secrets line built from szUser and
// szPassword: user, tab, star, tab, quoted secret.
int set_pppoe() {
    write_file("/etc/ppp/pppoe.conf", "ETH=eth1\nUSER=old\n");
    VELM_PPPOE_CONF c{};
    std::strcpy(c.szDevice, "eth0");
    std::strcpy(c.szUser, "user");
    std::strcpy(c.szPassword, "secret");
    return VELMServicePPPoEConfSet(&c);
}

int set_dns_list() {
    install_fake("/bin/ps", "exit 0");
    install_fake("/usr/velm/etc/rc.d/S13velmrelayd.sh");
    write_file("/etc/velminfo.conf", "dns_mode=\"auto\"\n");
    VLIBCSzList *list = VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE);
    if (!list || VLIBCSzListPush(&list, "10.9.9.9") < 0) return -1;
    const int ret = VELMNetDnsListSet(list);
    VLIBCSzListFree(list);
    return ret;
}

// The interface and tag make up the file name, eth1 and lan1 giving dhcpd-eth1-lan1. One call
// writes both the .info and the .conf file, so two table rows share this function. The setter's
// result of 1 for the one entry is turned into the 0 the other writers return.
int set_dhcp_server() {
    VELM_NET_DHCP_SERVER conf{};
    conf.leaseTime = 86400;
    std::strcpy(conf.szRangeStart, "192.168.2.100");
    std::strcpy(conf.szRangeEnd, "192.168.2.200");
    std::strcpy(conf.szIfname, "eth1");
    std::strcpy(conf.szDns1, "192.168.2.1");
    std::strcpy(conf.szMask, "255.255.255.0");
    std::strcpy(conf.szRouter, "192.168.2.1");
    std::strcpy(conf.szTag, "lan1");
    return VELMNetSetDhcpServerConfigFiles(&conf, 1) == 1 ? 0 : -1;
}

// The faked tool prints a single address, and that line is what the table expects at the start of
// the result file.
int search_ldap() {
    make_dir(VELM_WIN_PRIVATE_DIR);
    install_fake(VELM_WIN_NET, "printf '10.0.0.1\\n'");
    return VELMWinISearchLDAP("CORP.EXAMPLE");
}

// Runs five callers against three kinds of existing name, 15 rounds in all. Each round rebuilds
// the old file, calls the writer once, then checks where the content landed, its mode, and that no
// scratch file stayed behind.
TEST(FreshRewriteLink, RootsOwnLinkWrittenThroughAnyOtherReplaced) {
    const struct {
        const char *name;
        const char *path;  // where the caller writes
        std::function<int()> write;
        const char *content;  // what the new file begins with
        mode_t mode;
    } callers[] = {
        {"PPPoE secrets", "/etc/ppp/pap-secrets", set_pppoe, "user\t*\t\"secret\"\n", 0600},
        {"resolver list", "/etc/resolv.conf", set_dns_list, "nameserver\t10.9.9.9\n", 0644},
        {"DHCP server switch", "/etc/dhcpd/dhcpd-eth1-lan1.info", set_dhcp_server, "enable=\"yes\"\n", 0644},
        {"DHCP server settings", "/etc/dhcpd/dhcpd-eth1-lan1.conf", set_dhcp_server, "interface=eth1\n", 0644},
        {"domain controllers found", VELM_WIN_KDC_IP_FILE, search_ldap, "10.0.0.1\n", 0644},
    };
    // Both links are made the same way by the test; what sets them apart is the folder they lead
    // into, mode 0755 against 0777.
    enum class Kind { RootsLink, OpenFolderLink, PlainFile };
    const struct {
        const char *name;
        Kind kind;
        const char *folder;  // of the file the link names
    } kinds[] = {
        {"root's own link", Kind::RootsLink, "/usr/velm/kept"},
        {"link into a folder others may write", Kind::OpenFolderLink, "/var/open"},
        {"plain file", Kind::PlainFile, nullptr},
    };
    const std::string old = "old secret\n";
    make_dir("/usr/velm/kept", 0755);
    make_dir("/var/open", 0777);
    // The mode given when a folder is created is cut by the umask (0777 under 022 becomes 0755),
    // so it is set again here; otherwise the folder might not be open to others.
    ASSERT_EQ(chmod("/var/open", 0777), 0);
    make_dir("/etc/ppp");
    make_dir("/etc/dhcpd");
    make_dir(VELM_WIN_PRIVATE_DIR);
    for (const auto &caller : callers) {
        for (const auto &k : kinds) {
            SCOPED_TRACE(std::string(caller.name) + ", " + k.name);
            const std::string base = std::strrchr(caller.path, '/') + 1;
            // For a plain file the target is the caller's path itself, so the setup below serves
            // all three kinds.
            const std::string target = k.folder ? std::string(k.folder) + "/" + base : caller.path;
            // The name is cleared before the old file is written, as a link left by the round
            // before would lead that write elsewhere and make symlink fail.
            remove_path(caller.path);
            remove_path(target);
            // Mode 0640 matches none of the expected modes, 0600 and 0644, so a writer that merely
            // kept the old file's mode would be caught.
            write_file(target, old, 0640);
            if (k.kind != Kind::PlainFile) {
                ASSERT_EQ(symlink(target.c_str(), caller.path), 0);
            }

            ASSERT_EQ(caller.write(), 0);
            struct stat st {};
            // lstat looks at the name itself; stat would follow the link and could not tell a kept
            // link from a replaced one.
            if (k.kind == Kind::RootsLink) {
                ASSERT_EQ(lstat(caller.path, &st), 0);
                EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
                EXPECT_TRUE(read_file(target).starts_with(caller.content)) << read_file(target);
                // The mode is checked on the target, since the link's own mode bits say nothing
                // about the file.
                ASSERT_EQ(lstat(target.c_str(), &st), 0);
                EXPECT_TRUE(S_ISREG(st.st_mode));
                EXPECT_EQ(st.st_mode & 07777, caller.mode);
            } else if (k.kind == Kind::OpenFolderLink) {
                EXPECT_EQ(read_file(target), old) << "nothing is written where another user may point";
                ASSERT_EQ(lstat(caller.path, &st), 0);
                EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link is replaced by the new file";
                EXPECT_TRUE(read_file(caller.path).starts_with(caller.content));
                EXPECT_EQ(st.st_mode & 07777, caller.mode);
            } else {
                ASSERT_EQ(lstat(caller.path, &st), 0);
                EXPECT_TRUE(S_ISREG(st.st_mode));
                EXPECT_TRUE(read_file(caller.path).starts_with(caller.content));
                EXPECT_EQ(st.st_mode & 07777, caller.mode);
            }
            // Cuts the base name and its slash: 20 characters of /etc/ppp/pap-secrets less 11 less
            // 1 leave /etc/ppp. Scratch files are sought as the base name plus a dot, which the
            // finished file's own name does not contain, beside the link as well as beside both
            // targets.
            const std::string folder = std::string(caller.path).substr(0, std::strlen(caller.path) - base.size() - 1);
            for (const std::string &dir : {std::string("/usr/velm/kept"), std::string("/var/open"), folder})
                for (const std::string &entry : velm::test::dir_entries(dir))
                    EXPECT_EQ(entry.find(base + "."), std::string::npos) << "scratch file left: " << dir << "/" << entry;
        }
    }
}

}  // namespace
