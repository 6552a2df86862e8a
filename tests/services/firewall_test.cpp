/*
 * Checks the firewall service calls against configuration files and a fake start script that each
 * test sets up first. Enumeration is tested by writing settings and registry files, then reading
 * the linked list that comes back. The rule tests share one adapter text, parsed directly in one
 * and searched for service names in the other. Lists and adapters are handed out through pointers,
 * and a test releases them with the matching free call once its checks are done.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sandbox.h"
#include "velm/core/error.h"
#include "velm/services/firewall.h"

namespace {

using velm::test::install_fake;
using velm::test::syslog_contains;
using velm::test::write_file;

// A service's destination port texts, or nullopt-like {"<absent>"} when the
// service is not listed.
std::vector<std::string> dst_ports(const char *name, int *supported = nullptr, int *protocol = nullptr) {
    VELM_FW_SERVICE *list = nullptr;
    EXPECT_GT(VELMFirewallServiceEnum(&list), 0);
    std::vector<std::string> ports{"<absent>"};
    if (VELM_FW_SERVICE *s = VELMFirewallServiceFind(list, name)) {
        // Dropping the placeholder here keeps a listed service without ports (empty result)
        // distinct from one that is not listed.
        ports.clear();
        for (int i = 0; i < s->pDstPorts->nItem; ++i) ports.emplace_back(VLIBCSzListGet(s->pDstPorts, i));
        // The out values are written only when the service is found; otherwise the caller's
        // variable keeps what an earlier call left in it.
        if (supported) *supported = s->supported;
        if (protocol) *protocol = s->dstProtocol;
    }
    // The port texts were copied into strings above, so the result outlives the list.
    VELMFirewallServiceFree(list);
    return ports;
}

using Ports = std::vector<std::string>;

TEST(FirewallServiceEnum, PortsFromSettings) {
    struct Case {
        const char *settings;  // "/etc/velminfo.conf"
        const char *service;
        Ports ports;
    };
    // An empty or missing port falls back to the built-in one, as "ftpport=" gives 21. The extra
    // web ports have no fallback: a missing port, a 0 or addport="no" removes the service. The FTP
    // range needs both ends: ftplowport=60000 alone adds none, while 0 for both yields
    // 55536-55539.
    const Case cases[] = {
        {"", "qmv", {"5000"}},
        {"admin_port=\"8000\"\n", "qmv", {"8000"}},
        {"", "qmv_https", {"5001"}},
        {"secure_admin_port=5443\n", "qmv_https", {"5443"}},
        {"addport=\"no\"\nhttpport=8080\n", "http_extra", {"<absent>"}},
        {"httpport=8080\n", "http_extra", {"8080"}},
        {"", "http_extra", {"<absent>"}},
        {"httpsport=0\n", "https_extra", {"<absent>"}},
        {"httpsport=8443\n", "https_extra", {"8443"}},
        {"", "webdav_http", {"5005"}},
        {"", "webdavs_https", {"5006"}},
        {"ftpport=\n", "ftp", {"21"}},
        {"ftpport=2121\nftplowport=60000\nftphighport=60100\n", "ftp", {"2121", "60000-60100"}},
        {"ftplowport=0\nftphighport=0\n", "ftp", {"21", "55536-55539"}},
        {"ftplowport=60000\n", "ftp", {"21"}},
        {"", "surveillance_ipcam", {"55900-55910"}},
        {"", "findhostd", {"1234", "9997", "9998", "9999"}},
    };
    write_file("/etc.defaults/velminfo.conf", "maxservices=\"64\"\n");
    for (const Case &c : cases) {
        write_file("/etc/velminfo.conf", c.settings);
        EXPECT_EQ(dst_ports(c.service), c.ports) << c.service << " with " << c.settings;
    }
}

TEST(FirewallServiceEnum, SupportKeysAndRegistryServices) {
    write_file("/etc/velminfo.conf", "");
    // A value other than yes, in either case, turns a service off: "maybe" leaves kt42 at 0 just
    // as "no" does mysql, while "YES" gives nfs 1.
    write_file("/etc.defaults/velminfo.conf", "supportmysql=\"no\"\nsupportNFS=\"YES\"\nmq_kt=maybe\n");
    write_file("/usr/velm/etc/services.d/tftp.sc",
               "[global]\nsupport_key=supportTftp\n[TFTP]\ntitle=TFTP\ndesc=TFTP\ndst.ports=69/udp\n");
    write_file("/usr/local/etc/services.d/pkg.sc", "[pkgsvc]\ntitle=P\ndesc=P\ndst.ports=7000:7010,7020/tcp\n");
    int supported = -1, protocol = 0;
    EXPECT_EQ(dst_ports("mysql", &supported), Ports{"3306"});
    EXPECT_EQ(supported, 0);
    dst_ports("nfs", &supported, &protocol);
    EXPECT_EQ(supported, 1);
    EXPECT_EQ(protocol, 3);
    dst_ports("kt42", &supported);
    EXPECT_EQ(supported, 0);
    dst_ports("telnet", &supported);
    EXPECT_EQ(supported, 1);
    EXPECT_EQ(dst_ports("TFTP", &supported, &protocol), Ports{"69"});
    EXPECT_EQ(supported, 1);  // an absent support key counts as yes
    EXPECT_EQ(protocol, 2);
    // Single ports come before ranges whatever the order in the file, and the range's colon
    // becomes a hyphen.
    EXPECT_EQ(dst_ports("pkgsvc"), (Ports{"7020", "7000-7010"}));

    // Registry services come first, the built-in rows after them, last first.
    VELM_FW_SERVICE *list = nullptr;
    int n = VELMFirewallServiceEnum(&list);
    // The 2 added are TFTP and pkgsvc; the [global] section of tftp.sc is not counted as a
    // service.
    EXPECT_EQ(n, 26 - 2 + 2);  // http_extra and https_extra have no ports here
    ASSERT_NE(list, nullptr);
    std::vector<std::string> names;
    for (VELM_FW_SERVICE *s = list; s; s = s->pNext) names.emplace_back(s->szName);
    EXPECT_EQ(names.front(), "TFTP");
    EXPECT_EQ(names[1], "pkgsvc");
    EXPECT_EQ(names[2], "ipp");
    EXPECT_EQ(names.back(), "telnet");
    VELM_FW_SERVICE *cifs = VELMFirewallServiceFind(list, "cifs");
    ASSERT_NE(cifs, nullptr);
    EXPECT_EQ(cifs->srcProtocol, 2);
    EXPECT_STREQ(VLIBCSzListGet(cifs->pSrcPorts, 0), "137");
    VELM_FW_SERVICE *bonjour = VELMFirewallServiceFind(list, "bonjour");
    EXPECT_STREQ(bonjour->szDescKey, "firewall_service_opt_bonjour");
    EXPECT_STREQ(bonjour->szTitleKey, "firewall_service_desc_bonjour");
    VELMFirewallServiceFree(list);
}

// Only RULE_3 and RULE_7 come back from this text. RULE_1 names no known service, RULE_x has no
// numeric id, RULE_9 lacks its protocol, and OTHER is no rule section.
constexpr char kAdapter[] =
    "[ADAPTER]\npolicy=2\n"
    "[RULE_3]\nenabled=1\nsource=192.168.1.0/24\nprotocol=0\nallow=1\nports=SYS:ftp,nosuch\n"
    "[RULE_1]\nenabled=0\nsource=all\nprotocol=2\nallow=0\nports=RESERVED:nosuch,other\n"
    "[RULE_7]\nenabled=1\nsource=all\nprotocol=1\nallow=1\nports=80,443\n"
    "[RULE_x]\nenabled=1\nsource=all\nprotocol=1\nallow=1\nports=1\n"
    "[RULE_9]\nenabled=1\nsource=all\nallow=1\nports=1\n"
    "[OTHER]\nkey=1\n";

TEST(FirewallRules, AdapterRulesKeepOnlyKnownServices) {
    write_file("/etc/velminfo.conf", "");
    write_file("/etc/firewall/eth0.conf", kAdapter);
    VELM_FW_ADAPTER adapter;
    ASSERT_EQ(VELMFirewallRuleGetByAdapter("/etc/firewall", "eth0", &adapter), 2);
    EXPECT_STREQ(adapter.szName, "eth0");
    EXPECT_EQ(adapter.policy, 2);
    VELM_FW_RULES *r = adapter.pRules;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->id, 3);
    // The unknown name is cut from the list and the "SYS:" prefix stays.
    EXPECT_STREQ(r->szPorts, "SYS:ftp");
    // The file says protocol=0, yet the rule reports 1, so the stored number is not simply passed
    // through.
    EXPECT_EQ(r->protocol, 1);
    EXPECT_STREQ(r->szSource, "192.168.1.0/24");
    ASSERT_NE(r->pNext, nullptr);
    EXPECT_EQ(r->pNext->id, 7);
    EXPECT_STREQ(r->pNext->szPorts, "80,443");
    EXPECT_EQ(r->pNext->pNext, nullptr);
    VELMFirewallAdapterFree(&adapter);
    EXPECT_TRUE(syslog_contains("unknown section name=[OTHER]"));
    EXPECT_TRUE(syslog_contains("Failed to parse id from 'RULE_x', ret = 0"));
    EXPECT_TRUE(syslog_contains("Failed to get rule field"));

    // An adapter without a file is no error: it has 0 rules, and the reused struct is reset, so
    // "eth0" from the call before is gone.
    ASSERT_EQ(VELMFirewallRuleGetByAdapter("/etc/firewall", "eth9", &adapter), 0);
    EXPECT_EQ(adapter.pRules, nullptr);
    EXPECT_STREQ(adapter.szName, "");
}

TEST(FirewallRules, ServiceInUse) {
    // No rules at all: nothing names the service.
    EXPECT_EQ(VELMFirewallServCheckExist("ftp"), 0);
    velm::test::make_dir("/etc/firewall");
    EXPECT_EQ(VELMFirewallServCheckExist("ftp"), 0);

    write_file("/etc/velminfo.conf", "");
    write_file("/etc/firewall/eth0.conf", kAdapter);
    // A file without the ".conf" suffix is logged and skipped, and the search goes on to give its
    // normal answers.
    write_file("/etc/firewall/README", "not an adapter");
    struct Case {
        const char *name;
        int expected;
    };
    // "nosuch" stands in the adapter text but is filtered out in parsing, so it is not in use.
    // "ft" shows that a name must match whole, not as a prefix of "ftp".
    for (const Case &c : {Case{"ftp", 1}, Case{"nosuch", 0}, Case{"http", 0}, Case{"ft", 0}}) {
        EXPECT_EQ(VELMFirewallServCheckExist(c.name), c.expected) << c.name;
    }
    EXPECT_TRUE(syslog_contains("Configure file should has suffix \".conf\""));
    EXPECT_EQ(VELMFirewallServCheckExist(nullptr), -1);
}

TEST(FirewallReload, ScriptArgumentsAndOutcome) {
    // A script that runs but exits non-zero is only logged, and the reload still returns 0. Only
    // when the script cannot be run, as after its removal below, is the result -1.
    auto script = install_fake(VELM_FW_START_SCRIPT, "exit 3");
    const int on = 1;
    EXPECT_EQ(VELMFirewallRulesReload("/tmp/rules", &on), 0);
    EXPECT_EQ(script.calls().at(0), (std::vector<std::string>{VELM_FW_START_SCRIPT, "force-reload", "1", "/tmp/rules"}));
    EXPECT_TRUE(syslog_contains("'/usr/velm/etc/rc.d/S01iptables.sh force-reload /tmp/rules' exited with 3"));
    velm::test::remove_path(VELM_FW_START_SCRIPT);
    EXPECT_EQ(VELMFirewallReload(), -1);
    EXPECT_TRUE(syslog_contains("Failed to do command '/usr/velm/etc/rc.d/S01iptables.sh force-reload /etc/firewall'. ret=255"));
}

TEST(FirewallRules, RuleBuffer) {
    VELM_FW_RULES *rule = nullptr;
    ASSERT_EQ(VELMFirewallBufRuleInit(&rule), 0);
    ASSERT_NE(rule, nullptr);
    EXPECT_STREQ(rule->szPorts, "");
    // The pointer must be null on entry. A second call on a filled one is refused, so the first
    // buffer is not lost and can still be freed.
    EXPECT_EQ(VELMFirewallBufRuleInit(&rule), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    VELMFirewallRuleFree(rule);
    EXPECT_EQ(VELMFirewallProtocolCheck(3), 3);
    // A protocol number out of range becomes 0, while 3 is returned as it is.
    EXPECT_EQ(VELMFirewallProtocolCheck(4), 0);
}

}  // namespace
