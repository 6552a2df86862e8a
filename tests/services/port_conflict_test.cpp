/*
 * Checks port range sets, the port conflict query and the virtual host parser against tables of
 * input and expected result. Linked lists from the library become vectors of pairs, so one
 * comparison covers values, order and length. The conflict tests first write the configuration the
 * query reads, then call it with a skip list, protocols and a bit mask of sources, expecting 1 for
 * a conflict, 0 for none and -1 for a failure.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "sandbox.h"
#include "velm/core/error.h"
#include "velm/services/serviceconf.h"

namespace {

using velm::test::syslog_contains;
using velm::test::write_file;

using Ranges = std::vector<std::pair<int, int>>;

// Keeps list order, so comparisons also check sorting; null gives an empty vector.
Ranges ranges_of(const VELM_SERVICE_CONF_PORT *list) {
    Ranges out;
    for (; list; list = list->pNext) out.emplace_back(list->from, list->to);
    return out;
}

void add(VLIB_PORT_RANGE *set, int from, int to) {
    VELM_SERVICE_CONF_PORT port{};
    port.kind = from == to ? VELM_SERVICE_PORT_SINGLE : VELM_SERVICE_PORT_RANGE;
    port.from = from;
    port.to = from == to ? 0 : to;  // a single port's last port is not read
    ASSERT_EQ(VLIBPortRangeAdd(set, &port), 0);
}

TEST(PortRange, AddMergesTouchingAndOverlappingRanges) {
    VLIB_PORT_RANGE *set = VLIBPortRangeCreate();
    struct Step {
        int from, to;
        Ranges after;
    };
    // Each step works on the set left by the one before. 21-30 touches 10-20 and merges, while
    // 32-33 stays apart because 31 is free. 15-45 swallows 10-30, 32-33 and 40, but not 5, since 6
    // to 9 are free.
    const Step steps[] = {
        {10, 20, {{10, 20}}},
        {21, 30, {{10, 30}}},
        {40, 40, {{10, 30}, {40, 40}}},
        {5, 5, {{5, 5}, {10, 30}, {40, 40}}},
        {32, 33, {{5, 5}, {10, 30}, {32, 33}, {40, 40}}},
        {15, 45, {{5, 5}, {10, 45}}},
        {1, 100, {{1, 100}}},
    };
    for (const Step &s : steps) {
        add(set, s.from, s.to);
        EXPECT_EQ(ranges_of(set->pList), s.after) << s.from << "-" << s.to;
        EXPECT_EQ(set->count, static_cast<int>(s.after.size()));
        // Merging changes the ends, so the kind must be kept in step with them.
        for (const VELM_SERVICE_CONF_PORT *p = set->pList; p; p = p->pNext) {
            EXPECT_EQ(p->kind, p->from != p->to ? VELM_SERVICE_PORT_RANGE : VELM_SERVICE_PORT_SINGLE);
        }
    }
    VLIBPortRangeFree(set);
}

TEST(PortRange, ImportOverlapAndJoin) {
    VLIB_PORT_RANGE *a = VLIBPortRangeCreate(), *b = VLIBPortRangeCreate(), *out = VLIBPortRangeCreate();
    ASSERT_EQ(VLIBPortRangeImport(a, "30:40, 10:20"), 0);
    ASSERT_EQ(VLIBPortRangeImport(b, "15:35"), 0);
    // 10-20 and 30-40 cut with 15-35 leave 15-20 and 30-35; the join widens these again.
    ASSERT_EQ(VLIBPortRangeOverlap(a, b, out), 0);
    EXPECT_EQ(ranges_of(out->pList), (Ranges{{15, 20}, {30, 35}}));
    ASSERT_EQ(VLIBPortRangeJoin(out, a), 0);
    EXPECT_EQ(ranges_of(out->pList), (Ranges{{10, 20}, {30, 40}}));
    EXPECT_EQ(VLIBPortRangeAdd(nullptr, nullptr), -1);
    EXPECT_TRUE(syslog_contains("Bad parameters."));
    VLIBPortRangeFree(a);
    VLIBPortRangeFree(b);
    VLIBPortRangeFree(out);
}

// Runs the test; the conflicting ranges come back through *found.
int conflict(const char *skip, const char *ports, const char *protocols, int sources, Ranges *found = nullptr) {
    VELM_SERVICE_CONF_PORT *list = nullptr;
    int r = VELMServiceIsPortConflict(skip, ports, protocols, sources, &list);
    // Copied before the free below, so the caller keeps plain values.
    if (found) *found = ranges_of(list);
    VELMServiceConfPortFree(list);
    return r;
}

TEST(PortConflict, ReservedPortAndBuiltInSettings) {
    write_file("/etc/velminfo.conf", "ftpport=21\nftplowport=55536\nftphighport=55600\nadmin_port=5000\nhttpport=80\n");
    struct Case {
        const char *skip, *ports;
        int expected;
        Ranges found;
    };
    // 412 conflicts alone without naming a range, but not inside 411:413. 55590:55700 is cut at
    // ftphighport to 55590-55600, and 21 comes first although asked for last. Skip names must
    // match whole, so http_extra does not free 5000.
    const Case cases[] = {
        {"", "412", 1, {}},
        {"", "411:413", 0, {}},
        {"", "55550", 1, {{55550, 55550}}},
        {"ftp", "55550", 0, {}},
        {"", "55590:55700 21", 1, {{21, 21}, {55590, 55600}}},
        {"qmv,http", "5000 80", 0, {}},
        {"http_extra", "5000", 1, {{5000, 5000}}},
    };
    for (const Case &c : cases) {
        Ranges found;
        EXPECT_EQ(conflict(c.skip, c.ports, "tcp", 0x8 | 0x1, &found), c.expected) << c.ports << " skip " << c.skip;
        EXPECT_EQ(found, c.found) << c.ports;
    }
}

TEST(PortConflict, RequestedNumbersMustBePorts) {
    for (const char *ports : {"0:2147483647", "abc", "-5:10", "70000", "80:", ":80"}) {
        EXPECT_EQ(conflict("", ports, "tcp", 0x10), -1) << ports;
        EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS) << ports;
    }
    // The mask must pick a source and hold no bit above 0x10, the highest one used here.
    EXPECT_EQ(conflict("", "80", "tcp", 0), -1);
    EXPECT_EQ(conflict("", "80", "tcp", 32), -1);
}

TEST(PortConflict, RouterRulesAndFirewallServices) {
    write_file("/etc/velminfo.conf", "");
    write_file("/etc/portforward/rule.conf",
               "[rule1]\nservice_id=mine\nprotocol name=tcp\ns_port=9000-9010\nr_port=9000-9010\n"
               "[rule2]\nprotocol name=udp\ns_port=8000-8010,8100\nr_port=18000\n");
    Ranges found;
    // The rule for 8000-8010 is a udp one, yet the tcp request hits it; only the shared part
    // 8005-8010 comes back.
    EXPECT_EQ(conflict("mine", "8005:8020", "tcp", 0x2, &found), 1);
    EXPECT_EQ(found, (Ranges{{8005, 8010}}));
    // A skip name is matched with service_id, so mine hides its own rule. 18000 appears only as
    // r_port, so both port keys count.
    EXPECT_EQ(conflict("mine", "9005", "tcp", 0x2), 0);
    EXPECT_EQ(conflict("", "9005", "tcp", 0x2), 1);
    EXPECT_EQ(conflict("", "18000", "tcp", 0x2), 1);

    // Without r_port the query fails instead of passing over the rule.
    write_file("/etc/portforward/rule.conf", "[rule3]\nprotocol name=tcp\ns_port=7000\n");
    EXPECT_EQ(conflict("", "7000", "tcp", 0x2), -1);

    // Firewall services count only for the protocols they use.
    EXPECT_EQ(conflict("", "22", "tcp", 0x4, &found), 1);
    EXPECT_EQ(found, (Ranges{{22, 22}}));
    EXPECT_EQ(conflict("", "22", "udp", 0x4), 0);
    EXPECT_EQ(conflict("ssh", "22", "tcp", 0x4), 0);
    EXPECT_EQ(conflict("", "9990:10000", "udp", 0x4, &found), 1);
    // Adjacent ports come back unmerged and in descending order here.
    EXPECT_EQ(found, (Ranges{{9999, 9999}, {9998, 9998}, {9997, 9997}}));
}

// The namespace's own socket tables, through the usual path.
void link_proc_net() { ASSERT_EQ(symlink("self/net", "/proc/net"), 0); }

int bound_port(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    return ntohs(addr.sin_port);
}

TEST(PortConflict, SocketsInUseCountOutgoingConnections) {
    link_proc_net();
    write_file("/etc/velminfo.conf", "");
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still 0, so the kernel picks a free port and no running service can collide.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    addr.sin_port = htons(static_cast<uint16_t>(bound_port(listener)));
    int client = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
    const std::string outgoing = std::to_string(bound_port(client));

    int ports[4];
    // Goes in as the room in ports and comes back as the number found.
    int count = 4;
    ASSERT_EQ(VELMNetGetPortUsedInRange(ports, &count, bound_port(client), bound_port(client), 1), 0);
    EXPECT_EQ(count, 1);

    Ranges found;
    // The client never listens, but its local port still blocks a tcp request; udp stays free.
    EXPECT_EQ(conflict("", outgoing.c_str(), "tcp", 0x10, &found), 1);
    EXPECT_EQ(found, (Ranges{{bound_port(client), bound_port(client)}}));
    EXPECT_EQ(conflict("", outgoing.c_str(), "udp", 0x10), 0);
    close(client);
    close(listener);
}

TEST(PortConflict, VirtualHostListenPortsCountOnlyThroughSkippedServices) {
    link_proc_net();
    write_file("/etc/velminfo.conf", "");
    write_file(VELM_VHOST_CONF_FILE, "Listen 8123\n");
    struct Case {
        const char *skip;
        int expected;
    };
    // A Listen port is consulted while walking the skip list only: with no
    // service skipped it is not seen at all.
    for (const Case &c : {Case{"", 0}, Case{"ftp", 1}, Case{"http", 0}, Case{"https", 1}}) {
        // 8123 lies inside the request. Skipping http frees it, skipping ftp or https does not.
        EXPECT_EQ(conflict(c.skip, "8120:8130", "tcp", 0x10), c.expected) << c.skip;
    }
    write_file("/etc/velminfo.conf", "maxvhost=0\n");
    EXPECT_EQ(conflict("ftp", "8123", "tcp", 0x10), -1);
    EXPECT_TRUE(syslog_contains("wrong max vhost num: 0"));
}

TEST(VHostInfo, ListsCompleteNamedHostsOnly) {
    write_file(VELM_VHOST_CONF_FILE,
               "Listen 80\nNameVirtualHost *:80\n# comment\n"
               "<VirtualHost *:8080>\nServerName www.example.com:8080\nDocumentRoot \"/volume1/web/site\"\n</VirtualHost>\n"
               "<VirtualHost *:81>\nServerName *\nDocumentRoot /volume1/web/x\n</VirtualHost>\n"
               "<VirtualHost *:82>\nServerName nodoc\n</VirtualHost>\n");
    write_file(VELM_VHOST_SSL_CONF_FILE,
               "<VirtualHost *:443>\nServerName secure\nDocumentRoot /volume1/web/s\n</VirtualHost>\n");
    VELM_VHOST_INFO *list = nullptr;
    // Two of the four hosts remain: the one named * and the one without DocumentRoot are dropped.
    // HTTP hosts come first, ServerName loses its port suffix, and DocumentRoot loses its quotes
    // and leading slash.
    ASSERT_EQ(VELMVHostInfoGet(&list), 2);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->kind, VELM_VHOST_HTTP);
    EXPECT_EQ(list->port, 8080);
    EXPECT_STREQ(list->szServerName, "www.example.com");
    EXPECT_STREQ(list->szDocumentRoot, "volume1/web/site");
    ASSERT_NE(list->pNext, nullptr);
    EXPECT_EQ(list->pNext->kind, VELM_VHOST_HTTPS);
    EXPECT_STREQ(list->pNext->szServerName, "secure");
    VELMVHostInfoFree(list);

    int ports[1];
    EXPECT_EQ(VELMVHostPortGet(VELM_VHOST_CONF_FILE, ports, 1), 1);
    EXPECT_EQ(ports[0], 80);

    struct Bad {
        const char *content;
    };
    // In order: a host without a port, a block opened inside another, a directive outside a block,
    // one closing tag too many, and a DocumentRoot without a slash. Each fails the whole file and
    // leaves the list null.
    for (const Bad &b : {Bad{"<VirtualHost *>\nServerName a\n</VirtualHost>\n"},
                         Bad{"<VirtualHost *:1>\n<VirtualHost *:2>\n"},
                         Bad{"ServerName a\n"},
                         Bad{"<VirtualHost *:1>\n</VirtualHost>\n</VirtualHost>\n"},
                         Bad{"<VirtualHost *:1>\nDocumentRoot nowhere\n</VirtualHost>\n"}}) {
        write_file("/tmp/v.conf", b.content);
        VELM_VHOST_INFO *none = nullptr;
        EXPECT_EQ(VELMVHostInfoFileGet("/tmp/v.conf", VELM_VHOST_HTTP, &none), -1) << b.content;
        EXPECT_EQ(none, nullptr);
    }
}

}  // namespace
