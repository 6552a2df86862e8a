#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "sandbox.h"
#include "velm/core/error.h"
#include "velm/core/file.h"
#include "velm/services/dns.h"

namespace {

using velm::test::exists;
using velm::test::install_fake;
using velm::test::read_file;
using velm::test::syslog_contains;
using velm::test::write_file;

using Argv = std::vector<std::string>;

std::string setting(const char *key) {
    char buf[64] = "";
    VLIBCFileGetKeyValue("/etc/velminfo.conf", key, buf, sizeof(buf), 0);
    return buf;
}

// A stand-in daemon: a real process that a SIGHUP ends, with its pid file;
// the process list (the "/bin/ps" stand-in) shows it under `name`.
struct Dummy {
    pid_t pid = -1;
    // The signal that ended it, or 0 when it still runs (it is ended then).
    int end() {
        if (pid < 0) return 0;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            pid = -1;
            return 0;
        }
        pid = -1;
        return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    }
    // Waits for it to end; the signal that ended it.
    int wait_end() {
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    }
};

Dummy start_dummy(const std::string &name, const std::string &pid_file) {
    Dummy d;
    d.pid = fork();
    if (d.pid == 0) {
        for (;;) pause();
    }
    if (!pid_file.empty()) write_file(pid_file, std::to_string(d.pid) + "\n");
    write_file("/tmp/ps", (exists("/tmp/ps") ? read_file("/tmp/ps") : "") + std::to_string(d.pid) + " root " + name + "\n");
    return d;
}

void install_ps() { install_fake("/bin/ps", "cat /tmp/ps 2>/dev/null; exit 0"); }

VLIBCSzList *list_of(std::initializer_list<const char *> items) {
    VLIBCSzList *list = VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE);
    for (const char *item : items) VLIBCSzListPush(&list, item);
    return list;
}

TEST(NetDns, StaticListInstalledAndDdnsToldToReread) {
    install_ps();
    write_file("/etc/velminfo.conf", "dns_mode=\"auto\"\n");
    write_file("/etc/resolv.conf", "nameserver\t10.0.0.1\n", 0600);
    auto relay = install_fake("/usr/velm/etc/rc.d/S13velmrelayd.sh");
    Dummy ddnsd = start_dummy("/usr/velm/sbin/ddnsd", "/var/run/ddnsd.pid");
    Dummy heartbeat = start_dummy("heartbeatd", "/var/run/heartbeatd.pid");

    VLIBCSzList *list = list_of({"192.168.1.1", "2001:db8::1"});
    ASSERT_EQ(VELMNetDnsListSet(list), 0);
    VLIBCSzListFree(list);
    EXPECT_EQ(read_file("/etc/resolv.conf"), "nameserver\t192.168.1.1\nnameserver\t2001:db8::1\n");
    struct stat st;
    ASSERT_EQ(stat("/etc/resolv.conf", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(setting("dns_mode"), "static");
    EXPECT_FALSE(exists("/etc/resolv.conf.static"));
    EXPECT_FALSE(exists("/etc/resolv.conf.update"));
    EXPECT_EQ(ddnsd.wait_end(), SIGHUP);
    EXPECT_EQ(heartbeat.wait_end(), SIGHUP);
    EXPECT_EQ(relay.calls(), (std::vector<Argv>{{"/usr/velm/etc/rc.d/S13velmrelayd.sh", "hup"}}));
}

TEST(NetDns, RefusedListsWriteNothing) {
    write_file("/etc/velminfo.conf", "dns_mode=\"auto\"\n");
    for (auto items : {std::initializer_list<const char *>{"dns.example.com"}, {"10.0.0.1", ""}, {"10.0.0.1", "1.2.3"}}) {
        VLIBCSzList *list = list_of(items);
        EXPECT_EQ(VELMNetDnsListSet(list), -1);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
        VLIBCSzListFree(list);
    }
    VLIBCSzList *empty = list_of({});
    EXPECT_EQ(VELMNetDnsListSet(empty), -1);
    VLIBCSzListFree(empty);
    EXPECT_EQ(VELMNetDnsSet("host"), -1);
    EXPECT_FALSE(exists("/etc/resolv.conf.static"));
    EXPECT_FALSE(exists("/etc/resolv.conf"));
    EXPECT_EQ(setting("dns_mode"), "auto");
    EXPECT_EQ(VELMNetDnsModeSet("dhcp"), -1);
    EXPECT_EQ(VELMNetDnsModeSet(nullptr), -1);
    EXPECT_TRUE(syslog_contains("Invaild Argument (((void *)0) != szMode)=[0]"));
}

TEST(NetDns, AutoModeFollowsTheDhcpClient) {
    install_ps();
    auto relay = install_fake("/usr/velm/etc/rc.d/S13velmrelayd.sh");
    write_file("/etc/velminfo.conf", "dns_mode=\"auto\"\n");
    write_file("/etc/dhcpc/resolv.conf", "nameserver\t10.1.1.1\n");
    write_file("/etc/resolv.conf", "nameserver\t10.1.1.1\n");
    Dummy dhcpcd = start_dummy("/sbin/dhcpcd eth0", "");
    // Unchanged: nothing to do.
    EXPECT_EQ(VELMNetDnsUpdate(), 0);
    EXPECT_TRUE(relay.calls().empty());
    // Changed: installed.
    write_file("/etc/dhcpc/resolv.conf", "nameserver\t10.1.1.2\n");
    EXPECT_EQ(VELMNetDnsUpdate(), 0);
    EXPECT_EQ(read_file("/etc/resolv.conf"), "nameserver\t10.1.1.2\n");
    EXPECT_EQ(relay.calls().size(), 1u);
    // A client that no longer runs leaves a stale file, which goes.
    dhcpcd.end();
    velm::test::remove_path("/tmp/ps");
    write_file("/etc/dhcpc/resolv.conf", "nameserver\t10.1.1.3\n");
    EXPECT_EQ(VELMNetDnsUpdate(), 0);
    EXPECT_FALSE(exists("/etc/dhcpc/resolv.conf"));
    EXPECT_EQ(read_file("/etc/resolv.conf"), "nameserver\t10.1.1.2\n");
}

TEST(NetDns, FailedCopyRestoresTheOldFileAndDropsTheStagedList) {
    install_ps();
    write_file("/etc/velminfo.conf", "dns_mode=\"auto\"\n");
    write_file("/etc/resolv.conf", "nameserver\t10.0.0.1\n");
    install_fake("/bin/cp", "exit 1");
    EXPECT_EQ(VELMNetDnsSet("10.9.9.9"), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_DNS_COPY);
    EXPECT_EQ(read_file("/etc/resolv.conf"), "nameserver\t10.0.0.1\n");
    EXPECT_FALSE(exists("/etc/resolv.conf.update"));
    // The list the call staged (under a name of its own beside the shared
    // one) is gone even so: the next update has nothing to install.
    EXPECT_FALSE(exists("/etc/resolv.conf.static"));
    EXPECT_TRUE(syslog_contains("copy /etc/resolv.conf form /etc/resolv.conf.static."));
    EXPECT_EQ(setting("dns_mode"), "auto");
}

// A mode change whose install fails puts the mode back, so that the list
// the old mode follows goes on being installed; nothing staged is left, and
// a list staged at the shared name that was not installed stays.
TEST(NetDns, FailedInstallPutsTheModeBack) {
    const struct {
        const char *name;
        const char *mode_before;
        bool shared_staged;  // a list another program staged at the shared name
        int (*change)();
    } cases[] = {
        {"list set", "auto", false, [] { return VELMNetDnsSet("10.9.9.9"); }},
        {"list set, another list staged", "auto", true, [] { return VELMNetDnsSet("10.9.9.9"); }},
        {"mode static", "auto", true, [] { return VELMNetDnsModeSet("static"); }},
        {"mode auto", "static", false, [] { return VELMNetDnsModeSet("auto"); }},
    };
    install_ps();
    Dummy dhcpcd = start_dummy("/sbin/dhcpcd eth0", "");
    auto cp = install_fake("/bin/cp", "exit 1");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file("/etc/velminfo.conf", std::string("dns_mode=\"") + c.mode_before + "\"\n");
        write_file("/etc/resolv.conf", "nameserver\t10.0.0.1\n");
        write_file("/etc/dhcpc/resolv.conf", "nameserver\t10.1.1.1\n");
        velm::test::remove_path("/etc/resolv.conf.static");
        if (c.shared_staged) write_file("/etc/resolv.conf.static", "nameserver\t10.7.7.7\n");
        EXPECT_EQ(c.change(), -1);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_DNS_COPY);
        EXPECT_EQ(setting("dns_mode"), c.mode_before);
        EXPECT_EQ(read_file("/etc/resolv.conf"), "nameserver\t10.0.0.1\n");
        std::set<std::string> expected{"dhcpc", "resolv.conf", "velminfo.conf"};
        if (c.shared_staged) expected.insert("resolv.conf.static");
        std::set<std::string> left;
        for (const std::string &name : velm::test::dir_entries("/etc"))
            if (name.starts_with("resolv") || name == "dhcpc" || name == "velminfo.conf") left.insert(name);
        EXPECT_EQ(left, expected) << "nothing staged or backed up is left";
        if (c.shared_staged) {
            EXPECT_EQ(read_file("/etc/resolv.conf.static"), "nameserver\t10.7.7.7\n");
        }
    }
    dhcpcd.end();
}

// Every step of a list setting failing in turn (the mode written, the
// copy, the new file's sync): the call fails, and the mode, the installed
// list and the staging names are as they were.
TEST(NetDns, EachFailedStepLeavesModeAndListAsTheyWere) {
    const struct {
        const char *name;
        const char *fake_cp;
        const char *fault_path;  // fsync fails here (first try)
        int error;
    } cases[] = {
        {"mode write", nullptr, "/etc/velminfo.conf", VELMERR_WRITE},
        {"new file's sync", nullptr, "/etc/resolv.conf", VELMERR_WRITE},
        {"copy", "exit 1", nullptr, VELMERR_DNS_COPY},  // last: the copy program stays a fake
    };
    install_ps();
    install_fake("/usr/velm/etc/rc.d/S13velmrelayd.sh");
    Dummy dhcpcd = start_dummy("/sbin/dhcpcd eth0", "");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string settings = "dns_mode=\"auto\"\n";
        write_file("/etc/velminfo.conf", settings);
        write_file("/etc/resolv.conf", "nameserver\t10.0.0.1\n");
        write_file("/etc/dhcpc/resolv.conf", "nameserver\t10.1.1.1\n");
        write_file("/etc/resolv.conf.static", "nameserver\t10.7.7.7\n");
        if (c.fake_cp) install_fake("/bin/cp", c.fake_cp);
        if (c.fault_path) velm::test::inject_fault("fsync", c.fault_path, 1, EIO);
        EXPECT_EQ(VELMNetDnsSet("10.9.9.9"), -1);
        EXPECT_EQ(VLIBCErrGet(), c.error);
        velm::test::clear_faults();
        EXPECT_EQ(setting("dns_mode"), "auto");
        EXPECT_EQ(read_file("/etc/resolv.conf"), "nameserver\t10.0.0.1\n");
        EXPECT_EQ(read_file("/etc/resolv.conf.static"), "nameserver\t10.7.7.7\n");
        std::set<std::string> left;
        for (const std::string &name : velm::test::dir_entries("/etc"))
            if (name.starts_with("resolv") || name.starts_with("velminfo")) left.insert(name);
        EXPECT_EQ(left, (std::set<std::string>{"resolv.conf", "resolv.conf.static", "velminfo.conf"}));
    }
    dhcpcd.end();
}

// Two list settings at once, the first one's install failing while the
// second one is under way: the first must not put back the mode it read
// before the second set its list, or the second list, reported set, is
// dropped at the next update. Each call runs in a child under an alarm.
TEST(NetDns, FailedSetNeverPutsBackAModeAnotherCallerChanged) {
    install_ps();
    install_fake("/usr/velm/etc/rc.d/S13velmrelayd.sh");
    Dummy dhcpcd = start_dummy("/sbin/dhcpcd eth0", "");
    write_file("/etc/velminfo.conf", "dns_mode=\"auto\"\n");
    write_file("/etc/resolv.conf", "nameserver\t10.0.0.1\n");
    write_file("/etc/dhcpc/resolv.conf", "nameserver\t10.1.1.1\n");
    velm::test::remove_path("/tmp/diff_calls");
    velm::test::remove_path("/tmp/cp_first");
    // Every list differs from the installed one; the first copy waits until
    // the second call has begun its install, then fails.
    install_fake("/usr/bin/diff", "echo x >> /tmp/diff_calls; exit 1");
    install_fake("/bin/cp", "if mkdir /tmp/cp_first 2>/dev/null; then\n"
                            "  n=0; while [ $(wc -l < /tmp/diff_calls) -lt 2 ] && [ $n -lt 20 ]; do sleep 0.05; n=$((n+1)); done\n"
                            "  sleep 0.2; exit 1\n"
                            "fi\n"
                            "cat \"$1\" > \"$2\"\n");
    const auto set_in_child = [](const char *addr, unsigned delay_ms) {
        const pid_t pid = fork();
        if (pid == 0) {
            alarm(20);
            usleep(delay_ms * 1000);
            _exit(VELMNetDnsSet(addr) == 0 ? 0 : 1);
        }
        return pid;
    };
    const pid_t first = set_in_child("10.8.8.8", 0);
    const pid_t second = set_in_child("10.9.9.9", 300);
    int first_status = -1, second_status = -1;
    waitpid(first, &first_status, 0);
    waitpid(second, &second_status, 0);
    ASSERT_TRUE(WIFEXITED(first_status) && WIFEXITED(second_status)) << "held up";
    EXPECT_EQ(WEXITSTATUS(first_status), 1) << "its copy failed";
    ASSERT_EQ(WEXITSTATUS(second_status), 0);
    EXPECT_EQ(read_file("/etc/resolv.conf"), "nameserver\t10.9.9.9\n");
    EXPECT_EQ(setting("dns_mode"), "static") << "the list reported set is the one in force";
    EXPECT_EQ(VELMNetDnsUpdate(), 0);
    EXPECT_EQ(read_file("/etc/resolv.conf"), "nameserver\t10.9.9.9\n");
    dhcpcd.end();
}

// A list is staged under a name of the setting call's own: an update that
// runs meanwhile (the DHCP client's, in the old mode) never drops it, nor
// does the call drop a list another program staged at the shared name.
TEST(NetDns, NoUpdateDropsAListAnotherCallerStaged) {
    install_ps();
    install_fake("/usr/velm/etc/rc.d/S13velmrelayd.sh");
    write_file("/etc/velminfo.conf", "dns_mode=\"auto\"\n");
    write_file("/etc/resolv.conf", "nameserver\t10.0.0.1\n");
    write_file("/etc/resolv.conf.static", "nameserver\t10.7.7.7\n");
    // In the auto mode the staged list is no source: it stays.
    EXPECT_EQ(VELMNetDnsUpdate(), 0);
    EXPECT_EQ(read_file("/etc/resolv.conf.static"), "nameserver\t10.7.7.7\n");
    // Another list set installs its own list and leaves the staged one.
    ASSERT_EQ(VELMNetDnsSet("10.9.9.9"), 0);
    EXPECT_EQ(read_file("/etc/resolv.conf"), "nameserver\t10.9.9.9\n");
    EXPECT_EQ(read_file("/etc/resolv.conf.static"), "nameserver\t10.7.7.7\n");
    // The update of the static mode installs the staged list and consumes it.
    EXPECT_EQ(VELMNetDnsUpdate(), 0);
    EXPECT_EQ(read_file("/etc/resolv.conf"), "nameserver\t10.7.7.7\n");
    EXPECT_FALSE(exists("/etc/resolv.conf.static"));
    EXPECT_EQ(setting("dns_mode"), "static");
}

TEST(Ddns, DaemonActions) {
    install_ps();
    auto script = install_fake("/usr/velm/etc/rc.d/S09DDNS.sh");
    struct Case {
        int action;
        int result;
        std::vector<Argv> runs;
    };
    const Case not_running[] = {
        {0, 1, {}}, {5, 1, {}}, {1, 0, {}}, {4, 0, {}},
        {2, 1, {{"/usr/velm/etc/rc.d/S09DDNS.sh", "restart"}}},
        {3, 1, {{"/usr/velm/etc/rc.d/S09DDNS.sh", "restart"}}},
    };
    for (const Case &c : not_running) {
        auto s = install_fake("/usr/velm/etc/rc.d/S09DDNS.sh");
        EXPECT_EQ(VELMServiceDDNSDaemonAction(c.action), c.result) << c.action;
        EXPECT_EQ(s.calls(), c.runs) << c.action;
    }
    Dummy ddnsd = start_dummy("/usr/velm/sbin/ddnsd", "/var/run/ddnsd.pid");
    EXPECT_EQ(VELMServiceDDNSDaemonAction(1), 1);
    EXPECT_EQ(VELMServiceDDNSDaemonAction(4), 1);
    EXPECT_TRUE(syslog_contains("failed to hup /var/run/heartbeatd.pid"));
    EXPECT_EQ(ddnsd.wait_end(), SIGHUP);
    install_fake("/usr/velm/etc/rc.d/S09DDNS.sh", "exit 1");
    EXPECT_EQ(VELMServiceDDNSDaemonAction(3), -1);
    EXPECT_TRUE(syslog_contains("Failed to do action 3 on DDNS daemon, return value=1"));
}

TEST(Ddns, SectionsListedLastFirst) {
    write_file("/etc/ddns.conf", "[first]\nprovider=a\n[100%name_that_is_long]\nprovider=b\n");
    VELM_DDNS_SECTION *list = nullptr;
    ASSERT_EQ(VELMDDNSEnumSection("/etc/ddns.conf", &list), 2);
    EXPECT_STREQ(list->szName, "100%name_that_i");
    EXPECT_STREQ(list->pNext->szName, "first");
    VELMDDNSSectionListFree(list);
    list = nullptr;
    EXPECT_EQ(VELMDDNSEnumSection("/etc/missing.conf", &list), -1);
    EXPECT_TRUE(syslog_contains("VELMDDNSEnumSection(ddns:"));
    EXPECT_EQ(VELMDDNSEnumSection(nullptr, &list), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    EXPECT_EQ(VLIBCErrGetFile(), nullptr);
}

VELM_PPPOE_CONF conf(const char *dev, const char *user, const char *password) {
    VELM_PPPOE_CONF c{};
    std::strncpy(c.szDevice, dev, sizeof(c.szDevice) - 1);
    std::strncpy(c.szUser, user, sizeof(c.szUser) - 1);
    std::strncpy(c.szPassword, password, sizeof(c.szPassword) - 1);
    return c;
}

// Secrets kept as root's own link are written through it: the file the link
// names gets the new password (owner-only), and no old secret stays behind.
TEST(PPPoE, SecretsKeptAsRootsOwnLinkAreWrittenThroughIt) {
    write_file("/etc/ppp/pppoe.conf", "ETH=eth1\nUSER=old\n");
    velm::test::make_dir("/usr/velm/ppp");
    write_file("/usr/velm/ppp/pap-secrets", "old\t*\t\"old\"\n", 0600);
    ASSERT_EQ(symlink("/usr/velm/ppp/pap-secrets", "/etc/ppp/pap-secrets"), 0);
    VELM_PPPOE_CONF in = conf("eth0", "user", "secret");
    ASSERT_EQ(VELMServicePPPoEConfSet(&in), 0);
    struct stat st {};
    ASSERT_EQ(lstat("/etc/ppp/pap-secrets", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    EXPECT_EQ(read_file("/usr/velm/ppp/pap-secrets"), "user\t*\t\"secret\"\n");
    ASSERT_EQ(stat("/usr/velm/ppp/pap-secrets", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(PPPoE, CredentialsRoundTrip) {
    write_file("/etc/ppp/pppoe.conf", "ETH=eth1\nUSER=old\n");
    write_file("/etc/ppp/pap-secrets.tmp", "left over", 0666);
    VELM_PPPOE_CONF in = conf("eth0", "us#er@isp.net", "pa ss*word");
    ASSERT_EQ(VELMServicePPPoEConfSet(&in), 0);
    // A link planted at the scratch name is not followed either.
    write_file("/etc/victim", "keep");
    ASSERT_EQ(symlink("/etc/victim", "/etc/ppp/pap-secrets.tmp"), 0);
    ASSERT_EQ(VELMServicePPPoEConfSet(&in), 0);
    EXPECT_EQ(read_file("/etc/victim"), "keep");
    EXPECT_EQ(read_file("/etc/ppp/pppoe.conf"), "ETH=eth0\nUSER=us\\#er@isp.net\n");
    EXPECT_EQ(read_file("/etc/ppp/pap-secrets"), "us\\#er@isp.net\t*\t\"pa ss*word\"\n");
    struct stat st;
    ASSERT_EQ(stat("/etc/ppp/pap-secrets", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_FALSE(exists("/etc/ppp/pap-secrets.tmp"));

    write_file("/etc/ppp/pap-secrets", "# comment\nother\t*\tx\n" + read_file("/etc/ppp/pap-secrets"), 0600);
    VELM_PPPOE_CONF out;
    ASSERT_EQ(VELMServicePPPoEConfGet(&out), 0);
    EXPECT_STREQ(out.szDevice, "eth0");
    EXPECT_STREQ(out.szUser, "us#er@isp.net");
    EXPECT_STREQ(out.szPassword, "pa ss*word");

    write_file("/etc/ppp/pppoe.conf", "ETH=eth0\n");
    ASSERT_EQ(VELMServicePPPoEConfGet(&out), 0);
    EXPECT_STREQ(out.szUser, "");
    EXPECT_STREQ(out.szPassword, "");
    write_file("/etc/ppp/pppoe.conf", "USER=x\n");
    EXPECT_EQ(VELMServicePPPoEConfGet(&out), -1);
    EXPECT_TRUE(syslog_contains("Failed to get PPPoE ETH setting."));
}

// New secrets are root's own, owner-only, whatever the old file was; a write
// that does not reach the disk leaves the old secrets and no scratch file.
TEST(PPPoE, SecretsFileMadeFreshOrOldOneKept) {
    write_file("/etc/ppp/pppoe.conf", "ETH=eth1\n");
    write_file("/etc/ppp/pap-secrets", "old\t*\t\"secret\"\n", 0644, 1000, 1000);
    VELM_PPPOE_CONF in = conf("eth0", "user", "new");
    velm::test::inject_fault("fsync", "/etc/ppp/pap-secrets", 1, EIO);
    EXPECT_EQ(VELMServicePPPoEConfSet(&in), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_WRITE);
    EXPECT_TRUE(syslog_contains("Failed to fflush PPPoE setting."));
    EXPECT_EQ(read_file("/etc/ppp/pap-secrets"), "old\t*\t\"secret\"\n");
    EXPECT_EQ(velm::test::dir_entries("/etc/ppp"), (std::set<std::string>{"pap-secrets", "pppoe.conf"}));

    ASSERT_EQ(VELMServicePPPoEConfSet(&in), 0);
    EXPECT_EQ(read_file("/etc/ppp/pap-secrets"), "user\t*\t\"new\"\n");
    struct stat st;
    ASSERT_EQ(stat("/etc/ppp/pap-secrets", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 0u);
}

// The device, the user name and the secret change together: whichever
// step fails, the settings file and the secrets stay as they were, byte
// for byte, and no scratch file is left.
TEST(PPPoE, FailedStepPutsEverySettingBack) {
    const struct {
        const char *name;
        const char *device;
        int nth_try;
    } cases[] = {
        {"device", "/etc/ppp/pppoe.conf", 1},
        {"user name", "/etc/ppp/pppoe.conf", 2},
        {"secrets", "/etc/ppp/pap-secrets", 1},
    };
    const std::string settings = "# keep\nETH=eth1\nUSER=old\n", secrets = "old\t*\t\"secret\"\n";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file("/etc/ppp/pppoe.conf", settings);
        write_file("/etc/ppp/pap-secrets", secrets, 0600);
        velm::test::inject_fault("fsync", c.device, c.nth_try, EIO);
        VELM_PPPOE_CONF in = conf("eth0", "new", "new");
        EXPECT_EQ(VELMServicePPPoEConfSet(&in), -1);
        velm::test::clear_faults();
        EXPECT_EQ(read_file("/etc/ppp/pppoe.conf"), settings);
        EXPECT_EQ(read_file("/etc/ppp/pap-secrets"), secrets);
        EXPECT_EQ(velm::test::dir_entries("/etc/ppp"), (std::set<std::string>{"pap-secrets", "pppoe.conf"}));
    }
}

TEST(PPPoE, PasswordsPppdWouldSplitAreWrittenQuoted) {
    write_file("/etc/ppp/pppoe.conf", "ETH=eth1\n");
    struct Case {
        const char *password;
        const char *secret;  // as written after the '*'
    } cases[] = {
        {"plain", "\"plain\""},
        {"two words", "\"two words\""},
        {"#hash", "\"#hash\""},
        {" edges ", "\" edges \""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash\\", "\"back\\\\slash\\\\\""},
        {"it's*", "\"it's*\""},
    };
    for (const Case &c : cases) {
        VELM_PPPOE_CONF in = conf("eth0", "user", c.password);
        ASSERT_EQ(VELMServicePPPoEConfSet(&in), 0) << c.password;
        EXPECT_EQ(read_file("/etc/ppp/pap-secrets"), std::string("user\t*\t") + c.secret + "\n");
        VELM_PPPOE_CONF out;
        ASSERT_EQ(VELMServicePPPoEConfGet(&out), 0);
        EXPECT_STREQ(out.szPassword, c.password);
    }
    // A line as former versions wrote it still reads.
    write_file("/etc/ppp/pap-secrets", "user\t*\tpa ss*word\n", 0600);
    VELM_PPPOE_CONF out;
    ASSERT_EQ(VELMServicePPPoEConfGet(&out), 0);
    EXPECT_STREQ(out.szPassword, "pa ss*word");
}

TEST(PPPoE, UnsafeSettingsRefused) {
    write_file("/etc/ppp/pppoe.conf", "ETH=eth1\n");
    const VELM_PPPOE_CONF cases[] = {
        conf("eth0", "a b", "p"),      conf("eth0", "a;reboot", "p"), conf("eth0", "$(x)", "p"),
        conf("eth0", "a\nUSER=b", "p"), conf("eth0", "a\tb", "p"),     conf("eth0", "a`b`", "p"),
        conf("eth0", "user", "p\nw"),  conf("eth0", "user", "p\tw"),  conf("../x", "user", "p"),
        conf("", "user", "p"),
    };
    for (const VELM_PPPOE_CONF &c : cases) {
        EXPECT_EQ(VELMServicePPPoEConfSet(&c), -1) << c.szUser << "/" << c.szPassword;
        EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    }
    EXPECT_EQ(read_file("/etc/ppp/pppoe.conf"), "ETH=eth1\n");
    EXPECT_FALSE(exists("/etc/ppp/pap-secrets"));
}

TEST(PPPoE, ConnectAndState) {
    install_ps();
    write_file("/etc/velminfo.conf", "");
    struct Case {
        int status;  // of adsl-start
        int result;
        const char *enable;
    };
    for (const Case &c : {Case{0, 0, "yes"}, Case{19, 19, "no"}, Case{3, -1, "no"}}) {
        auto start = install_fake("/usr/sbin/adsl-start", "echo noise; exit " + std::to_string(c.status));
        EXPECT_EQ(VELMServicePPPoEConnect(1), c.result) << c.status;
        EXPECT_EQ(setting("pppoe_enable"), c.enable) << c.status;
        EXPECT_EQ(start.calls().size(), 1u);
    }
    auto stop = install_fake("/usr/sbin/adsl-stop");
    EXPECT_EQ(VELMServicePPPoEConnect(0), 0);
    EXPECT_EQ(setting("pppoe_enable"), "no");
    EXPECT_EQ(stop.calls().size(), 1u);
    EXPECT_EQ(VELMServicePPPoEConnect(2), -1);
    EXPECT_TRUE(syslog_contains("Invaild Argument ((op == 1 || op == 0))=[0]"));

    // State: "yes" without a connection is stale; the fix turns it to "no".
    write_file("/etc/velminfo.conf", "pppoe_enable=\"YES\"\n");
    EXPECT_EQ(VELMServicePPPoEStatusGet(0), 0);
    EXPECT_EQ(setting("pppoe_enable"), "YES");
    EXPECT_EQ(VELMServicePPPoEStatusGet(1), 0);
    EXPECT_EQ(setting("pppoe_enable"), "no");
    Dummy link = start_dummy("/usr/sbin/adsl-connect", "");
    EXPECT_EQ(VELMServicePPPoEStatusGet(0), 0);  // "no" while connected: the link is stopped
    EXPECT_EQ(stop.calls().size(), 2u);
    write_file("/etc/velminfo.conf", "pppoe_enable=yes\n");
    EXPECT_EQ(VELMServicePPPoEStatusGet(0), 1);
    link.end();
    write_file("/etc/velminfo.conf", "");
    EXPECT_EQ(VELMServicePPPoEStatusGet(0), 0);
}

}  // namespace
