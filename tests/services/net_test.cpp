/*
 * Checks the network services against a sandbox holding its own files and network namespace. A
 * test first prepares what the service will read, by writing files such as /proc/net/dev, by
 * creating real interfaces, or by installing a fake program; it then calls the service and
 * compares the return value, the output records and the files left behind. Failures are also told
 * apart by the error record, which outlives a call, so tests expecting 0 there reset it first. The
 * interface tests share one fixture that must build its links before anything is listed.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "sandbox.h"
#include "velm/core/error.h"
#include "velm/services/net.h"

using velm::test::exists;
using velm::test::read_file;
using velm::test::syslog_contains;
using velm::test::write_file;

namespace {

// Both prefixes are completed with an interface name. A configuration file takes nothing after it,
// its backup takes ".saved", and a lease file takes ".info".
const std::string kIfcfg = "/etc/sysconfig/network-scripts/ifcfg-";
const std::string kLease = "/etc/dhcpc/dhcpcd-";

// Runs iproute2 in the sandbox's own network namespace.
void ip(const std::vector<std::string> &args) {
    // The program path is put first, so a caller's list holds only the arguments: {"link", "set",
    // "lo", "up"} runs /sbin/ip link set lo up.
    std::vector<std::string> argv{"/sbin/ip"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = velm::test::run(argv);
    // A failed ASSERT returns from this helper only. The calling test records the failure but
    // carries on with its next step.
    ASSERT_EQ(r.status, 0) << r.err;
}

// Builds the text of /proc/net/dev with counters derived from the position of a name, so that a
// test can tell which line a record came from after sorting. The fourth name, for example, gets
// 4000 bytes and 4 packets in, 8000 bytes and 8 packets out. An empty list gives the two header
// lines alone.
std::string proc_net_dev(const std::vector<std::string> &names) {
    std::string out =
        "Inter-|   Receive                                                |  Transmit\n"
        " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
        "carrier compressed\n";
    // Counting from 1 keeps the first line's counters away from zero, so a field that the parser
    // never filled would show.
    long long n = 1;
    for (const auto &name : names) {
        // Six zeros stand for errs to multicast and six more for errs to compressed, which makes
        // the transmitted bytes the ninth number after the colon. A parser that counts columns
        // wrongly reads a zero.
        out += "  " + name + ": " + std::to_string(n * 1000) + " " + std::to_string(n) +
               " 0 0 0 0 0 0 " + std::to_string(n * 2000) + " " + std::to_string(n * 2) + " 0 0 0 0 0 0\n";
        ++n;
    }
    return out;
}

// Six pairs of digits, five colons and the terminator make exactly 18 bytes.
std::string mac_text(const unsigned char mac[6]) {
    char buf[18];
    std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return buf;
}

// ---- address texts ----

struct SepCase {
    const char *text;
    // The return value expected from VELMNetSepIP.
    int parts;
    std::vector<int> values;
    int code;  // error record afterwards, 0 when untouched
};

// Parts are read with the C number prefixes, so "010" is octal 8 and "0x0A" is 10. A text ending
// in a dot after three parts returns 3 without an error, while "1.2" returns 2 with one. "1..2.3"
// stops at the empty part and has only the 1 to show.
TEST(NetAddressText, SepIPReadsPartsAndStopsAtTheFault) {
    const SepCase cases[] = {
        {"192.168.1.10", 4, {192, 168, 1, 10}, 0},
        {"010.1.1.0x0A", 4, {8, 1, 1, 10}, 0},
        {"1.2.3.", 3, {1, 2, 3}, 0},
        {"1.2", 2, {1, 2}, VELMERR_BAD_ADDRESS},
        {"1..2.3", 1, {1}, VELMERR_BAD_ADDRESS},
        {"1.2.3.4x", 3, {1, 2, 3, 4}, VELMERR_BAD_ADDRESS},
        {"abc", 0, {}, VELMERR_BAD_ADDRESS},
    };
    for (const auto &c : cases) {
        VLIBCErrSetCode(0);
        // No case expects -7, so a part that was never written cannot pass for a stored one.
        int part[4] = {-7, -7, -7, -7};
        EXPECT_EQ(VELMNetSepIP(c.text, part), c.parts) << c.text;
        for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(part[i], c.values[i]) << c.text << " part " << i;
        EXPECT_EQ(VLIBCErrGet(), c.code) << c.text;
    }
}

// A usable first part lies between 1 and 223 without 127, judging by the rows on both sides of
// those bounds. 4294967297 is 2^32 + 1: cut to 32 bits it would become 1 and turn the text into
// the acceptable 1.1.1.1.
TEST(NetAddressText, IsIPAddrAcceptsUsableHostAddressesOnly) {
    const std::pair<const char *, int> cases[] = {
        {"192.168.1.1", 1},   {"1.0.0.0", 1},       {"223.255.255.255", 1}, {"010.1.1.1", 1},
        {"192.168.1.256", 0}, {"127.0.0.1", 0},     {"224.0.0.1", 0},       {"0.1.1.1", 0},
        {"1.-1.1.1", 0},      {"1.2.3", 0},         {"", 0},
        // A number too big for 32 bits must not wrap into a small part.
        {"4294967297.1.1.1", 0}, {"1.4294967297.1.1", 0},
    };
    for (const auto &[text, want] : cases) {
        // An accepted text leaves the record alone, so without this reset the code of an earlier
        // refused row would still be there.
        VLIBCErrSetCode(0);
        EXPECT_EQ(VELMNetIsIPAddr(text), want) << text;
        EXPECT_EQ(VLIBCErrGet(), want ? 0 : VELMERR_BAD_ADDRESS) << text;
    }
}

TEST(NetAddressText, MasksArePrefixesAndAreRewrittenInNormalForm) {
    struct Case {
        const char *text;
        int ok;
        // Buffer content after the call. For a refused text this is the text itself, since only an
        // accepted mask is rewritten.
        const char *normal;
        int prefix;
    };
    const Case cases[] = {
        {"255.255.0.0", 1, "255.255.0.0", 16},
        {"255.255.255.255", 1, "255.255.255.255", 32},
        {"0xff.0377.0x80.0", 1, "255.255.128.0", 17},
        {"128.0.0.0", 1, "128.0.0.0", 1},
        {"255.0.255.0", 0, "255.0.255.0", 0},
        {"0.0.0.0", 0, "0.0.0.0", 0},
        {"256.0.0.0", 0, "256.0.0.0", 0},
        {"255.255.0", 0, "255.255.0", 0},
    };
    for (const auto &c : cases) {
        char buf[32];
        // The check rewrites its argument in place, so it is given a writable copy instead of the
        // string literal.
        std::snprintf(buf, sizeof buf, "%s", c.text);
        EXPECT_EQ(VELMNetIsIPMask(buf), c.ok) << c.text;
        EXPECT_STREQ(buf, c.normal) << c.text;
        int part[4] = {0, 0, 0, 0};
        // The prefix is compared only when the original text splits into four parts. "255.255.0"
        // gives three, so its prefix column is not used.
        if (VELMNetSepIP(c.text, part) == 4) {
            EXPECT_EQ(VELMNetCalMask(part), c.prefix) << c.text;
        }
    }
    // A mask with a gap also has prefix 0, so the return value alone does not tell the two apart.
    // The record is cleared to show that the all-zero mask is no error.
    VLIBCErrSetCode(0);
    const int zero[4] = {0, 0, 0, 0};
    EXPECT_EQ(VELMNetCalMask(zero), 0);
    EXPECT_EQ(VLIBCErrGet(), 0) << "an all-zero mask sets no code";
}

// A result of 0 means that the text is not an address of either family. An IPv4 address mapped
// into IPv6 counts as IPv6, and the short form "1.2.3", which inet_aton would take, is not
// accepted.
TEST(NetAddressText, FamilyOfAnAddressText) {
    const std::pair<const char *, int> cases[] = {
        {"10.0.0.1", AF_INET}, {"fe80::1", AF_INET6}, {"::ffff:1.2.3.4", AF_INET6}, {"nas", 0}, {"1.2.3", 0},
    };
    for (const auto &[text, want] : cases) EXPECT_EQ(VELMNetIPFamilyGet(text), want) << text;
}

// ---- statistics ----

TEST(NetStat, ReadsCountersSortedByNameAndSkipsMonitorInterfaces) {
    // The names are written out of order on purpose, so the sorted result cannot come from the
    // file order.
    write_file("/proc/net/dev", proc_net_dev({"eth1", "mon.wlan0", "bond0", "eth0"}));
    VELM_NET_STAT *table = VELMNetStatInit(8);
    ASSERT_NE(table, nullptr);
    // mon.wlan0 is left out of the count, but its line still used up n = 2. That is why the
    // expected numbers are 3, 4 and 1.
    ASSERT_EQ(VELMNetStatGetAll(table, 8), 3);
    // Counters of the n-th line: n*1000 bytes, n packets in; n*2000, 2n out.
    const std::tuple<const char *, long long> want[] = {{"bond0", 3}, {"eth0", 4}, {"eth1", 1}};
    for (int i = 0; i < 3; ++i) {
        const auto &[name, n] = want[i];
        EXPECT_EQ(table[i].valid, 1);
        EXPECT_STREQ(table[i].szName, name);
        EXPECT_EQ(table[i].rxBytes, n * 1000);
        EXPECT_EQ(table[i].rxPackets, n);
        EXPECT_EQ(table[i].txBytes, n * 2000);
        EXPECT_EQ(table[i].txPackets, n * 2);
    }
    EXPECT_EQ(VELMNetStatGetAll(table, 2), 2) << "no more lines than the table holds";
    // The table belongs to the caller and is given back with its own release call.
    VELMNetStatFree(table);
}

TEST(NetStat, BadFilesAndCountsAreRefused) {
    VELM_NET_STAT *table = VELMNetStatInit(4);
    ASSERT_NE(table, nullptr);
    velm::test::remove_path("/proc/net/dev");
    EXPECT_EQ(VELMNetStatGetAll(table, 4), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_OPEN);
    // One line without a colon fails the whole read, even though the eth0 line before it is well
    // formed.
    write_file("/proc/net/dev", proc_net_dev({"eth0"}) + "  eth1 no colon here\n");
    EXPECT_EQ(VELMNetStatGetAll(table, 4), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_FORMAT);
    VELMNetStatFree(table);

    // A table of zero records is refused with a null pointer, so a null result does not have to
    // mean that memory ran out.
    EXPECT_EQ(VELMNetStatInit(0), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    EXPECT_TRUE(syslog_contains("Invaild Argument (0 != nItem)"));
    EXPECT_EQ(VELMNetStatInit(-1), nullptr);
}

// ---- listing on real interfaces of the sandbox's namespace ----

class NetInterfaces : public ::testing::Test {
protected:
    // The kernel supplies the state and addresses of the links, while the written /proc/net/dev
    // supplies the names to look at. Links must exist before they get an address or are set up, so
    // the commands cannot be reordered freely.
    void SetUp() override {
        // v0 and v1 are a veth pair (both up, so running); br0 stays down;
        // v1 is a bridge port by its brport entry.
        ip({"link", "add", "v0", "type", "veth", "peer", "name", "v1"});
        // Nothing sets br0 up afterwards, which makes it the interface that is down.
        ip({"link", "add", "br0", "type", "bridge"});
        ip({"link", "set", "v0", "address", "02:00:00:00:00:01"});
        ip({"addr", "add", "10.1.2.3/24", "dev", "v0"});
        ip({"link", "set", "v0", "up"});
        // One end of a veth pair has a carrier only while its peer is up too, so v0 would not be
        // reported as running without this step.
        ip({"link", "set", "v1", "up"});
        ip({"link", "set", "lo", "up"});
        // The port state is a plain file and v1 is not really attached to br0. A test can
        // therefore end the port state by removing the directory.
        write_file("/sys/class/net/v1/brport/state", "3\n");
        // gbr0 and absent0 have no interface behind them. v1 stands before v0, so a result
        // starting with v0 is not in file order.
        write_file("/proc/net/dev", proc_net_dev({"v1", "lo", "br0", "v0", "gbr0", "absent0"}));
    }
};

TEST_F(NetInterfaces, ListingSkipsLoopbackDownBridgePortsAndUnknownNames) {
    // These type values are expected to give the same single result here: v1 is a bridge port, lo
    // is loopback, br0 is down and the last two names do not exist.
    for (int type : {1, 2, 3, 5, 7, 9}) {
        VELM_NET_IF_INFO list[VELM_NET_IF_MAX] = {};
        ASSERT_EQ(VLIBNetGetInterfaceInfo(list, VELM_NET_IF_MAX, type), 1) << "type " << type;
        EXPECT_STREQ(list[0].szName, "v0");
        EXPECT_EQ(list[0].linkState, VELM_NET_LINK_RUNNING);
        EXPECT_TRUE(list[0].flags & IFF_UP);
        EXPECT_STREQ(list[0].szIP, "10.1.2.3");
        EXPECT_STREQ(list[0].szMask, "255.255.255.0");
        EXPECT_EQ(mac_text(list[0].mac), "02:00:00:00:00:01");
    }
    // With its port entry gone, v1 is an ordinary interface that is up, so the count rises from 1
    // to 2.
    velm::test::remove_path("/sys/class/net/v1/brport");
    // A null array asks for the count alone.
    EXPECT_EQ(VLIBNetGetInterfaceInfo(nullptr, VELM_NET_IF_MAX, 3), 2) << "v0 and v1 without an array";
    VELM_NET_IF_INFO one[1] = {};
    EXPECT_EQ(VLIBNetGetInterfaceInfo(one, 1, 3), 1) << "no more than the maximum";
    EXPECT_STREQ(one[0].szName, "v0");
}

TEST_F(NetInterfaces, ListingRefusesBadArguments) {
    // Each pair has one wrong argument: a negative maximum with type 3, which works elsewhere,
    // then a good maximum with types 0 and 4.
    for (auto [max, type] : {std::pair{-1, 3}, std::pair{32, 0}, std::pair{32, 4}}) {
        VLIBCErrSetCode(0);
        EXPECT_EQ(VLIBNetGetInterfaceInfo(nullptr, max, type), -1) << max << "/" << type;
        EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    }
    // Only the header lines remain. Reading no name at all is an error and gives -1, unlike a
    // listing whose names are merely filtered out.
    write_file("/proc/net/dev", proc_net_dev({}));
    EXPECT_EQ(VLIBNetGetInterfaceInfo(nullptr, 32, 3), -1) << "no interface read";
}

TEST_F(NetInterfaces, OneInterfaceWithItsStaticConfiguration) {
    // A static interface takes its address and mask from this file, so no lease is needed.
    write_file(kIfcfg + "v0", "DEVICE=v0\nBOOTPROTO=static\nIPADDR=10.1.2.3\nNETMASK=255.255.255.0\n");
    VELM_NET_IF_INFO rec;
    VELM_NET_INFO card;
    // The result is 1 for the running interface, 0 for one that is down and -1 on failure. Both
    // output pointers may be null, as the calls further down show.
    ASSERT_EQ(VELMNetGetIfInfo("v0", &rec, &card), 1);
    EXPECT_STREQ(card.szName, "v0");
    EXPECT_EQ(card.connected, 1);
    EXPECT_EQ(card.bootProto, VELM_NET_BOOTPROTO_STATIC);
    EXPECT_STREQ(card.szIP, "10.1.2.3");
    EXPECT_STREQ(card.szMask, "255.255.255.0");
    EXPECT_EQ(mac_text(card.mac), "02:00:00:00:00:01");
    EXPECT_EQ(std::memcmp(card.mac, rec.mac, 6), 0);

    EXPECT_EQ(VELMNetGetIfInfo("br0", nullptr, nullptr), 0) << "down";
    EXPECT_EQ(VELMNetGetIfInfo("nosuch0", nullptr, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_NET_IF_REQUEST);
    // Sixteen letters leave no room for the terminator in an interface name of IFNAMSIZ, 16 bytes.
    // The error is therefore a bad parameter and not a failed request, as it is for "nosuch0".
    EXPECT_EQ(VELMNetGetIfInfo("abcdefghijklmnop", nullptr, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    EXPECT_EQ(VELMNetGetIfInfo(nullptr, nullptr, nullptr), -1);
    EXPECT_TRUE(syslog_contains("Invaild Argument (((void *)0) != szIfname)"));

    // With BOOTPROTO=static both IPADDR and NETMASK must be present. The interface itself is still
    // up, so the -1 comes from the file.
    write_file(kIfcfg + "v0", "BOOTPROTO=static\nIPADDR=10.1.2.3\n");
    EXPECT_EQ(VELMNetGetIfInfo("v0", nullptr, &card), -1) << "configuration without a netmask";
}

TEST_F(NetInterfaces, TypeMatchAddressAndCard) {
    // The file names no address, so the address and mask found below can only come from the lease.
    write_file(kIfcfg + "v0", "BOOTPROTO=dhcp\n");
    write_file(kLease + "v0.info", "IPADDR=10.1.2.3\nNETMASK=255.255.255.0\n");
    EXPECT_EQ(VELMNetIsDevTypeMatch("v0", 2), 1);
    // A mismatch is a plain 0, yet it also sets an error code of its own.
    EXPECT_EQ(VELMNetIsDevTypeMatch("br0", 2), 0);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_NET_IF_TYPE);

    char buf[32] = "junk";
    EXPECT_EQ(VELMILnxGetIP("v0", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "10.1.2.3") << "from the lease of a DHCP interface";
    // The buffer is filled again because an interface without an address must leave an empty
    // string, not the old content.
    std::strcpy(buf, "junk");
    EXPECT_EQ(VELMILnxGetIP("br0", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(VELMILnxGetIP("v0", buf, 0), -1);

    VELM_NET_INFO card;
    // The first argument is an index into the listing and the second an optional address to match.
    // Only v0 is listed, at index 0, so index 1 finds nothing.
    ASSERT_EQ(VELMNetGetCard1(0, nullptr, &card), 1);
    EXPECT_STREQ(card.szName, "v0");
    EXPECT_EQ(card.bootProto, VELM_NET_BOOTPROTO_DHCP);
    EXPECT_STREQ(card.szMask, "255.255.255.0");
    // 31 is still accepted as an index while 32 is refused with -1. The matching address does not
    // make up for an index past the end of the listing.
    EXPECT_EQ(VELMNetGetCard1(31, "10.1.2.3", &card), 0) << "index beyond the listing";
    EXPECT_EQ(VELMNetGetCard1(0, "10.1.2.3", &card), 1);
    EXPECT_EQ(VELMNetGetCard1(0, "10.9.9.9", &card), 0);
    EXPECT_EQ(VELMNetGetCard1(1, nullptr, &card), 0);
    EXPECT_EQ(VELMNetGetCard1(32, nullptr, &card), -1);
    EXPECT_EQ(VELMNetGetCard1(0, nullptr, nullptr), -1);
}

// ---- interface files ----

TEST(NetIfcfg, DhcpTestRepairsAMissingBootProtocol) {
    write_file(kIfcfg + "eth0", "DEVICE=eth0\nBOOTPROTO=dhcp\n");
    write_file(kIfcfg + "eth1", "DEVICE=eth1\nBOOTPROTO=static\n");
    // This file lacks BOOTPROTO. Asking about it answers "not DHCP" and also appends
    // BOOTPROTO=static, so the query writes to the disk.
    write_file(kIfcfg + "eth2", "DEVICE=eth2\n");
    EXPECT_EQ(BlVELMLnxIsDHCP("eth0"), 1);
    EXPECT_EQ(BlVELMLnxIsDHCP("eth1"), 0);
    EXPECT_EQ(BlVELMLnxIsDHCP("eth2"), 0);
    EXPECT_EQ(read_file(kIfcfg + "eth2"), "DEVICE=eth2\nBOOTPROTO=static\n");
    EXPECT_TRUE(syslog_contains("Get BOOTPROTO failed."));
    EXPECT_EQ(BlVELMLnxIsDHCP(""), 0);
    // A name is part of a file that is written: it must not leave the directory.
    EXPECT_EQ(BlVELMLnxIsDHCP("../../../x"), 0);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    EXPECT_FALSE(exists("/etc/sysconfig/network-scripts/ifcfg-../../../x"));
    EXPECT_FALSE(exists("/x"));
}

TEST(NetIfcfg, DhcpInterfaceWhoseLeaseNeverComesReadsEmpty) {
    velm::test::speed_up_sleeps(0);
    // IPADDR and NETMASK are here to be ignored: under dhcp only a lease counts, and no lease file
    // is written.
    write_file(kIfcfg + "eth0", "BOOTPROTO=dhcp\nIPADDR=1.1.1.1\nNETMASK=255.0.0.0\n");
    VELM_NET_INFO card;
    // The record starts uninitialised, so both texts are filled first to prove that the call
    // empties them.
    std::strcpy(card.szIP, "junk");
    std::strcpy(card.szMask, "junk");
    // A missing lease gives 0 and not -1, and bootProto is valid all the same. Callers have to
    // look at the texts before using them.
    EXPECT_EQ(VELMNetGetIfIPConfig("eth0", &card), 0);
    EXPECT_EQ(card.bootProto, VELM_NET_BOOTPROTO_DHCP);
    EXPECT_STREQ(card.szIP, "");
    EXPECT_STREQ(card.szMask, "");
    EXPECT_EQ(VELMNetGetIfIPConfig("eth0", nullptr), -1);
    EXPECT_TRUE(syslog_contains("Invaild Argument (NULL != pNetInfo)"));
}

TEST(NetHostname, NameUpToTheFirstDot) {
    // ".local" has nothing before its dot, which gives 0 and an empty string. Sixty-three letters
    // plus the terminator fill the 64-byte buffer exactly.
    const std::pair<std::string, int> cases[] = {
        {"nas.example.com", 1}, {"nas", 1}, {".local", 0}, {std::string(63, 'a'), 1},
    };
    for (const auto &[name, want] : cases) {
        ASSERT_EQ(sethostname(name.data(), name.size()), 0);
        char buf[64] = "junk";
        EXPECT_EQ(VELMLnxGetHostname(buf), want) << name;
        // Without a dot, find returns npos and substr then yields the whole name.
        EXPECT_EQ(std::string(buf), name.substr(0, name.find('.'))) << name;
    }
    // Linux allows host names of 64 characters, one more than the buffer can hold with its
    // terminator. The call fails instead of cutting the name short.
    const std::string tooLong(64, 'b');
    ASSERT_EQ(sethostname(tooLong.data(), tooLong.size()), 0);
    char buf[64];
    EXPECT_EQ(VELMLnxGetHostname(buf), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_OPERATION);
    EXPECT_EQ(VELMLnxGetHostname(nullptr), -1);
}

// ---- writers ----

VELM_NET_BRIDGE_REQ bridge(int role, const char *dev, const char *partner) {
    // Clearing the record first leaves unset fields at zero, and the bounded prints cut a long
    // name instead of writing past its field.
    VELM_NET_BRIDGE_REQ req{};
    req.role = role;
    std::snprintf(req.szDev, sizeof req.szDev, "%s", dev);
    std::snprintf(req.szPartner, sizeof req.szPartner, "%s", partner);
    return req;
}

TEST(NetBridge, RolesSetAndRemoveTheirKeys) {
    // The text contains the four keys that roles control, with values differing from the request,
    // plus keys that must survive. Role 2, for example, must turn PRIMARY=eth9 into eth1, drop
    // BRIDGE and LOCAL_LAN, and keep MTU in place.
    const std::string before =
        "DEVICE=eth0\nONBOOT=yes\nTYPE=bridge\nPRIMARY=eth9\nBRIDGE=br9\nLOCAL_LAN=yes\nMTU=1500\n";
    struct Case {
        int role;
        std::string after;
    };
    const Case cases[] = {
        {1, "DEVICE=eth0\nONBOOT=yes\nMTU=1500\n"},
        {2, "DEVICE=eth0\nONBOOT=yes\nTYPE=bridge\nPRIMARY=eth1\nMTU=1500\n"},
        {3, "DEVICE=eth0\nONBOOT=yes\nTYPE=bridge\nPRIMARY=eth1\nLOCAL_LAN=yes\nMTU=1500\n"},
        {4, "DEVICE=eth0\nONBOOT=yes\nBRIDGE=eth1\nMTU=1500\n"},
    };
    for (const auto &c : cases) {
        // The file is restored before each role, because the previous role changed it and the
        // backup is compared with this text.
        write_file(kIfcfg + "eth0", before);
        const auto req = bridge(c.role, "eth0", "eth1");
        // Without a card summary only the bridge keys are touched, so ONBOOT=yes stays.
        ASSERT_EQ(VELMNetSetBridgeConfig(nullptr, &req), 0) << c.role;
        EXPECT_EQ(read_file(kIfcfg + "eth0"), c.after) << "role " << c.role;
        EXPECT_EQ(read_file(kIfcfg + "eth0.saved"), before) << "role " << c.role;
    }
    write_file(kIfcfg + "eth0", before);
    // Role 5 lies just past the last known role, and it is refused before the file is changed.
    const auto wrong = bridge(5, "eth0", "eth1");
    EXPECT_EQ(VELMNetSetBridgeConfig(nullptr, &wrong), -1);
    EXPECT_TRUE(syslog_contains("Failed to set bridge config with wrong type."));
    EXPECT_EQ(read_file(kIfcfg + "eth0"), before);
    EXPECT_EQ(VELMNetSetBridgeConfig(nullptr, nullptr), -1);
    EXPECT_TRUE(syslog_contains("Wrong Parameter."));
    const auto escape = bridge(1, "../../x", "");
    EXPECT_EQ(VELMNetSetBridgeConfig(nullptr, &escape), -1);
    EXPECT_FALSE(exists("/etc/sysconfig/x"));
}

// Splits a text into sorted lines, so that files can be compared when the order of their keys is
// not fixed.
std::vector<std::string> sorted_lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // The position moves past each newline. When none is left it points at the rest of the text,
    // or at its end if the last line was complete.
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    // The mark keeps an unfinished last line from matching a finished one: "A=1" at the end
    // becomes "A=1 (no newline)".
    if (start < text.size()) lines.push_back(text.substr(start) + " (no newline)");
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(NetBridge, CardSummarySetsBootAndAddressKeys) {
    // Only the directory exists, so the writer has to create the file itself.
    velm::test::make_dir("/etc/sysconfig/network-scripts");
    VELM_NET_INFO card{};
    card.bootProto = VELM_NET_BOOTPROTO_STATIC;
    card.connected = 0;
    std::strcpy(card.szIP, "192.168.1.5");
    std::strcpy(card.szMask, "255.255.255.0");
    // DEVICE comes from the first name and, for role 4, BRIDGE from the second.
    const auto req = bridge(4, "eth1", "br0");
    ASSERT_EQ(VELMNetSetBridgeConfig(&card, &req), 0);
    // Keys new to the file are appended in no particular order.
    EXPECT_EQ(sorted_lines(read_file(kIfcfg + "eth1")),
              sorted_lines("DEVICE=eth1\nBRIDGE=br0\nONBOOT=no\nIPADDR=192.168.1.5\nNETMASK=255.255.255.0\n"
                           "BOOTPROTO=static\n"));
    EXPECT_FALSE(exists(kIfcfg + "eth1.saved")) << "nothing to keep for a new file";

    // The card still holds its address and mask, yet both keys must leave the file once the
    // protocol is DHCP. The connected field decides ONBOOT.
    card.bootProto = VELM_NET_BOOTPROTO_DHCP;
    card.connected = 1;
    ASSERT_EQ(VELMNetSetBridgeConfig(&card, &req), 0);
    EXPECT_EQ(sorted_lines(read_file(kIfcfg + "eth1")),
              sorted_lines("DEVICE=eth1\nBRIDGE=br0\nONBOOT=yes\nBOOTPROTO=dhcp\n"));
}

// Only the second name server and the search list vary. The other values are fixed and reappear in
// the expected text, so a change here has to be made there as well.
VELM_NET_DHCP_SERVER dhcp_server(const char *dns2, const char *search) {
    VELM_NET_DHCP_SERVER conf{};
    conf.leaseTime = 86400;
    std::strcpy(conf.szRangeStart, "192.168.2.100");
    std::strcpy(conf.szRangeEnd, "192.168.2.200");
    std::strcpy(conf.szIfname, "eth1");
    std::snprintf(conf.szDomainSearch, sizeof conf.szDomainSearch, "%s", search);
    std::strcpy(conf.szDns1, "192.168.2.1");
    std::snprintf(conf.szDns2, sizeof conf.szDns2, "%s", dns2);
    std::strcpy(conf.szMask, "255.255.255.0");
    std::strcpy(conf.szRouter, "192.168.2.1");
    std::strcpy(conf.szTag, "lan1");
    return conf;
}

TEST(NetDhcpServer, WritesSwitchAndConfigurationFiles) {
    // File names are put together from the interface and the tag, here eth1 and lan1. The .info
    // file holds the switch and the .conf file the settings.
    const std::string info = "/etc/dhcpd/dhcpd-eth1-lan1.info", conf = "/etc/dhcpd/dhcpd-eth1-lan1.conf";
    const std::string head =
        "interface=eth1\n"
        "dhcp-range=set:lan1,192.168.2.100,192.168.2.200,255.255.255.0,86400\n"
        "dhcp-option=tag:lan1,option:router,192.168.2.1\n";
    struct Case {
        // Empty values leave text out: no second server means no trailing comma part, and no
        // search list means no domain-search line.
        const char *dns2, *search;
        std::string tail;
    };
    const Case cases[] = {
        {"", "", "dhcp-option=tag:lan1,option:dns-server,192.168.2.1\n"},
        {"8.8.8.8", "a.com,b.com",
         "dhcp-option=tag:lan1,option:domain-search,a.com,b.com\n"
         "dhcp-option=tag:lan1,option:dns-server,192.168.2.1,8.8.8.8\n"},
    };
    for (const auto &c : cases) {
        const auto settings = dhcp_server(c.dns2, c.search);
        // Success is 1 and failure 0 here, unlike the bridge writer, which returns 0 and -1.
        ASSERT_EQ(VELMNetSetDhcpServerConfigFiles(&settings, 1), 1);
        EXPECT_EQ(read_file(info), "enable=\"yes\"\n");
        EXPECT_EQ(read_file(conf), head + c.tail);
    }
    const auto settings = dhcp_server("", "");
    // These settings have no second server. Had the configuration been written again, it would
    // match the first case, but it must still match the second, which the loop wrote last.
    ASSERT_EQ(VELMNetSetDhcpServerConfigFiles(&settings, 0), 1);
    EXPECT_EQ(read_file(info), "enable=\"no\"\n");
    EXPECT_EQ(read_file(conf), head + cases[1].tail) << "disabling keeps the configuration";
}

// The server reads both files: a write that cannot be completed (a full
// file system) leaves the old file whole and reports the failure.
TEST(NetDhcpServer, FileThatCannotBeWrittenWholeStaysAsItWas) {
    const std::string info = "/etc/dhcpd/dhcpd-eth1-lan1.info", conf = "/etc/dhcpd/dhcpd-eth1-lan1.conf";
    for (const std::string *failing : {&info, &conf}) {
        SCOPED_TRACE(*failing);
        // Both files are reset for each pass, since the previous pass may have replaced the one
        // that did not fail.
        write_file(info, "enable=\"no\"\n");
        write_file(conf, "old configuration\n");
        velm::test::clear_faults();
        // fsync comes after the text has been written, so the old file has to stay in place until
        // the new text is known to be stored.
        velm::test::inject_fault("fsync", *failing, 1, ENOSPC);
        const auto settings = dhcp_server("", "");
        EXPECT_EQ(VELMNetSetDhcpServerConfigFiles(&settings, 1), 0);
        // Only the failing file is checked for its old content. The pair is not replaced as one
        // unit that this test could rely on.
        EXPECT_EQ(read_file(*failing), *failing == info ? "enable=\"no\"\n" : "old configuration\n");
        // Comparing the whole directory also catches a temporary file left behind.
        EXPECT_EQ(velm::test::dir_entries("/etc/dhcpd"), (std::set<std::string>{"dhcpd-eth1-lan1.conf",
                                                                                 "dhcpd-eth1-lan1.info"}));
    }
    // A fault that stayed active could hit a later test.
    velm::test::clear_faults();
}

TEST(NetDhcpServer, RefusesTextThatEscapesTheFileOrTheLine) {
    auto traversal = dhcp_server("", "");
    std::strcpy(traversal.szTag, "../../x");
    // A line break in the search list would end its line and make the rest a setting of its own.
    auto newline = dhcp_server("", "a.com\ndhcp-script=/tmp/evil");
    auto hidden = dhcp_server("", "");
    std::strcpy(hidden.szIfname, ".eth1");
    for (const auto *settings : {&traversal, &newline, &hidden}) {
        EXPECT_EQ(VELMNetSetDhcpServerConfigFiles(settings, 1), 0);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    }
    // The record with the line break uses ordinary names, so this file would exist if writing
    // began before the texts were checked.
    EXPECT_FALSE(exists("/etc/dhcpd/dhcpd-eth1-lan1.conf"));
    EXPECT_FALSE(exists("/etc/x.conf"));
    EXPECT_EQ(VELMNetSetDhcpServerConfigFiles(nullptr, 1), 0);
    EXPECT_TRUE(syslog_contains("Bad parameters."));
}

// ---- remote hosts ----

// A listening TCP socket on the loopback address.
class Listener {
public:
    // Port 0 lets the kernel pick a free port, and getsockname then reads the choice. Nothing
    // calls accept: the kernel completes connections in the backlog, which is enough for a
    // connection test.
    Listener() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // If either call fails, the port stays 0, which is what the test asserts against.
        if (bind(fd_, reinterpret_cast<sockaddr *>(&addr), len) == 0 && listen(fd_, 4) == 0)
            getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    // The port stops listening here, so the object must live as long as connections are expected.
    ~Listener() { close(fd_); }
    int port() const { return port_; }

private:
    int fd_;
    int port_ = 0;
};

// A loopback port on which nothing listens.
int closed_port() {
    // Binding finds a port that was free a moment ago, and closing gives it up again. Nothing
    // reserves it afterwards, so it should be used at once.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(fd, reinterpret_cast<sockaddr *>(&addr), len);
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

TEST(NetRemote, ConnectsDirectlyOrThroughTheNetbiosLookup) {
    ip({"link", "set", "lo", "up"});
    Listener listener;
    ASSERT_NE(listener.port(), 0);
    auto nmb = velm::test::install_fake("/usr/velm/bin/nmblookup",
                                        "echo 'querying nashost on 127.255.255.255'; "
                                        "echo '10.0.0.9 otherhost<00>'; echo '127.0.0.1 nashost<00>'");
    EXPECT_EQ(VELMNetIsConnected("127.0.0.1", listener.port(), 1), 1);
    EXPECT_TRUE(nmb.calls().empty());
    EXPECT_EQ(VELMNetIsConnected("nashost", listener.port(), 1), 1);
    ASSERT_EQ(nmb.calls().size(), 1u);
    EXPECT_EQ(nmb.calls()[0], (std::vector<std::string>{"/usr/velm/bin/nmblookup", "nashost"}));

    EXPECT_EQ(VELMNetIsConnected("127.0.0.1", closed_port(), 1), 0);
    // A null host gives the same 0 as a refused connection, and only the log tells them apart.
    EXPECT_EQ(VELMNetIsConnected(nullptr, 80, 1), 0);
    EXPECT_TRUE(syslog_contains("bad parameter, szHost is NULL"));
}

TEST(NetRemote, HostAddressesStoredWhileTheCapacityLasts) {
    VELM_NET_HOST_ADDR addr[2];
    // The third argument is the capacity of the array, and the last one says whether results
    // beyond it are still counted.
    EXPECT_EQ(VELMNetGetHostIP("127.0.0.1", addr, 2, 0), 1);
    EXPECT_EQ(addr[0].family, AF_INET);
    EXPECT_STREQ(addr[0].szAddr, "127.0.0.1");
    EXPECT_EQ(addr[1].family, 0) << "records beyond the results are cleared";
    EXPECT_EQ(VELMNetGetHostIP("::1", addr, 2, 0), 1);
    EXPECT_EQ(addr[0].family, AF_INET6);
    EXPECT_STREQ(addr[0].szAddr, "::1");

    // "bogus" is not an address and is passed over, which leaves two results from three lines.
    auto nmb = velm::test::install_fake("/usr/velm/bin/nmblookup",
                                        "echo '10.0.0.7 nashost<00>'; echo 'bogus nashost<20>'; "
                                        "echo '10.0.0.8 nashost<20>'");
    EXPECT_EQ(VELMNetGetHostIP("nashost", addr, 1, 0), 1);
    EXPECT_STREQ(addr[0].szAddr, "10.0.0.7");
    // Only one record may be written although two are counted, so the return value can exceed the
    // number of valid records.
    EXPECT_EQ(VELMNetGetHostIP("nashost", addr, 1, 1), 2) << "counting beyond the capacity";
    EXPECT_EQ(VELMNetGetHostIP("nashost", nullptr, 0, 1), 2);
    // The number of lookups is kept to show that the dotted name starts no further one.
    const size_t lookups = nmb.calls().size();
    EXPECT_EQ(VELMNetGetHostIP("nas.invalid", addr, 2, 1), 0) << "a dotted name is not a NetBIOS name";
    EXPECT_EQ(nmb.calls().size(), lookups);
    EXPECT_EQ(VELMNetGetHostIP(nullptr, addr, 2, 1), 0);
}

}  // namespace
