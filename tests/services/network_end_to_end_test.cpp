// The network services together: the registry with its firewall listing,
// conflict test, router rule and backup; the name servers with the DDNS
// daemon; and the boot-time network conversion run by the updater.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "sandbox.h"
#include "velm/migration.h"
#include "velm/services/dns.h"
#include "velm/services/firewall.h"
#include "velm/services/serviceconf.h"

using namespace velm::test;
using testing::HasSubstr;

namespace {

const std::string kTftpFile = "/usr/velm/etc/services.d/velm_tftpsys.sc";

// Lists the services afresh at each call, so it sees the registry as it stands. The found entry
// belongs to the list, so the answer is worked out before the list is freed. A search result below
// zero means that the port is absent.
bool listed(const char *service, const char *port) {
    VELM_FW_SERVICE *list = nullptr;
    VELMFirewallServiceEnum(&list);
    VELM_FW_SERVICE *s = VELMFirewallServiceFind(list, service);
    bool found = s && VLIBCSzListFind(s->pDstPorts, port) >= 0;
    VELMFirewallServiceFree(list);
    return found;
}

// Prepares a write to the TFTP registry file. The targets are bit flags that decide whether the
// file, the router or both take part.
VELM_SERVICE_CONF_REQ request(const char *section, int targets) {
    VELM_SERVICE_CONF_REQ req{};
    req.action = VELM_SERVICE_CONF_ACTION_NONE;
    req.restartFlags = VELM_SERVICE_CONF_RESTART_ROUTER;
    req.operation = VELM_SERVICE_CONF_OP_WRITE;
    req.targets = targets;
    std::strcpy(req.szFileName, "velm_tftpsys.sc");
    std::strcpy(req.szSectionName, section);
    req.fileKind = VELM_SERVICE_CONF_KIND_SYS;
    return req;
}

// The caller owns the section and frees it with VELMServiceConfSectionFree. Memory from calloc
// starts at zero, so the port list is null before the parser fills it.
VELM_SERVICE_CONF_SECTION *service(const char *name, const char *ports) {
    auto *s = static_cast<VELM_SERVICE_CONF_SECTION *>(calloc(1, sizeof(VELM_SERVICE_CONF_SECTION)));
    std::strcpy(s->szName, name);
    std::strcpy(s->szTitle, name);
    std::strcpy(s->szDesc, name);
    VELMServiceConfPortsGet(ports, VELM_SERVICE_PORT_DST, &s->pDstPorts);
    return s;
}

TEST(NetworkEndToEnd, RegistryChangesAreCheckedAndRolledBack) {
    write_file("/etc/velminfo.conf", "");
    ASSERT_EQ(UpdateTftpFirewall(), 0);
    EXPECT_TRUE(listed("TFTP", "69"));
    const std::string registered = read_file(kTftpFile);

    // A service on TFTP's port is refused before anything is written.
    auto router = install_fake("/usr/velm/sbin/velmroutertool", "echo 'Exceed max router rule'");
    const int all = VELM_SERVICE_CONF_TARGET_FILE | VELM_SERVICE_CONF_TARGET_ROUTER;
    VELM_SERVICE_CONF_REQ clash = request("boot", all);
    // The range 67:69 includes port 69, which TFTP already holds, although its two ends are given
    // as different numbers.
    VELM_SERVICE_CONF_SECTION *boot = service("boot", "67:69/udp");
    EXPECT_EQ(VELMServiceConfSectionSet(&clash, boot), -1);
    EXPECT_TRUE(syslog_contains("Port conflict with existing ports! (port: 67:69)"));
    EXPECT_EQ(read_file(kTftpFile), registered);
    EXPECT_TRUE(router.calls().empty());

    // A change that the router refuses after the registry was written is
    // undone from the backup taken before it.
    write_file("/etc/portforward/rule.conf", "");
    // The backup has to be taken before the write, because a refusal by the router does not undo
    // the file by itself.
    ASSERT_EQ(VELMServiceConfBackup(&clash), 0);
    // 67:68 stops just short of 69, so it passes the conflict test and reaches the router, whose
    // fake reply refuses it.
    VELM_SERVICE_CONF_SECTION *other = service("boot", "67:68/udp");
    EXPECT_EQ(VELMServiceConfSectionSet(&clash, other), -1);
    EXPECT_NE(read_file(kTftpFile), registered);
    EXPECT_EQ(router.calls().size(), 1u);
    ASSERT_EQ(VELMServiceConfRestore(&clash), 0);
    EXPECT_EQ(read_file(kTftpFile), registered);
    EXPECT_FALSE(listed("boot", "67-68"));
    EXPECT_TRUE(listed("TFTP", "69"));
    VELMServiceConfSectionFree(boot);
    VELMServiceConfSectionFree(other);
}

TEST(NetworkEndToEnd, StaticNameServersReachTheDdnsDaemon) {
    install_fake("/usr/velm/etc/rc.d/S13velmrelayd.sh");
    write_file("/etc/velminfo.conf", "dns_mode=\"auto\"\ndomain_dns=\"192.168.7.1\"\n");
    // The child stands in for the daemon and only waits. It has no handler for SIGHUP, so that
    // signal ends it and the exit status proves its arrival.
    pid_t ddnsd = fork();
    if (ddnsd == 0) {
        for (;;) pause();
    }
    // The pid file and the faked process list must name the same process, so that it is taken for
    // a running ddnsd.
    write_file("/var/run/ddnsd.pid", std::to_string(ddnsd) + "\n");
    install_fake("/bin/ps", "echo '" + std::to_string(ddnsd) + " root /usr/velm/sbin/ddnsd'");

    EXPECT_EQ(UpdateDomainDns(), 0);
    EXPECT_EQ(read_file("/etc/resolv.conf"), "nameserver\t192.168.7.1\n");
    int status = 0;
    // This blocks until the child ends, so it would hang if no signal were sent.
    ASSERT_EQ(waitpid(ddnsd, &status, 0), ddnsd);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP);
}

TEST(NetworkEndToEnd, BootConversionRunTwiceInTheSimulator) {
    // The scenario runs the conversion twice, and its own output reports whether the second pass
    // left the files alone.
    RunResult result = run({build_artifact("sim/velm-sim"), "run", fixture("scenarios/network"), "--",
                            "/root/network-scenario.sh"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("host name: shelf-7\n/etc/hostname: shelf-7\nDOS lines: 1\n"
                                      "services: \t\tservices=\"$NAT $NATTEST $FW $PORTFW $DOS\"\n"
                                      "second run changed nothing\n"));
    EXPECT_THAT(result.out, HasSubstr("update config for version: 3738"));
    EXPECT_THAT(result.out, HasSubstr("update config for version: 4402"));
    // The two absent messages matter because the exit status alone could hide a conversion step
    // that logged a failure and went on.
    EXPECT_THAT(result.out, testing::Not(HasSubstr("failed to get HOSTNAME")));
    EXPECT_THAT(result.out, testing::Not(HasSubstr("failed to replace S01iptables.sh")));
}

}  // namespace
