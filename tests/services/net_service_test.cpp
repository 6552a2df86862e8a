/*
 * Exercises the network service layer against fake programs: shell scripts put in place of the
 * init tool, the daemon scripts and the plug-ins, which log how they were run. A request names
 * daemon groups by mask, or carries a change record that selects services and groups by itself,
 * and the tests compare the returned result bits with those logs. Service files written first
 * decide which services belong to a class and which jobs they own. Other tests check that outside
 * programs run while no named lock is held, and that services are paused and resumed under a
 * stored reason. The last two tests use child processes and named pipes to hold one operation
 * midway while another runs.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sandbox.h"
#include "velm/core/error.h"
#include "velm/core/lock.h"
#include "velm/services/dns.h"
#include "velm/services/netservice.h"
#include "velm/services/servicecfg.h"

namespace {

using velm::test::exists;
using velm::test::FakeProgram;
using velm::test::install_fake;
using velm::test::make_dir;
using velm::test::read_file;
using velm::test::syslog_contains;
using velm::test::write_file;

// The trailing slash lets a script name be appended directly; the joined path is also the first
// word of a recorded call.
const std::string kRc = "/usr/velm/etc/rc.d/";
using Argv = std::vector<std::string>;

// A service file with the given extra members (JSON text without braces).
void service(const std::string &name, const std::string &members, const std::string &jobs = "\"upstart\":[\"job\"]") {
    // The comma is added only when there are extra members, which keeps the JSON valid. With none,
    // the file reads {"auto_start":"yes","init_job_map":{"upstart":["job"]}}.
    write_file("/usr/velm/etc/velmservice.d/" + name + ".cfg",
               "{\"auto_start\":\"yes\",\"init_job_map\":{" + jobs + "}" + (members.empty() ? "" : "," + members) + "}");
}

std::vector<std::string> list_by_type(int mask) {
    // The list must exist before the call, since a null list pointer is refused. Its address is
    // passed, so it is read and freed through the same variable afterwards.
    VLIBCSzList *list = VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE);
    EXPECT_GE(VLIBServiceListByType(mask, &list), 0);
    std::vector<std::string> names;
    for (int i = 0; i < list->nItem; ++i) names.emplace_back(VLIBCSzListGet(list, i));
    VLIBCSzListFree(list);
    // Sorting makes the comparison independent of the order in which the services are found.
    std::sort(names.begin(), names.end());
    return names;
}

// A stateful stand-in for the init system's control tool: one state file
// per job in /run/initctl ("<goal>/<state>"), "status" prints it.
constexpr char kInitctl[] = R"SH(
f=/run/initctl/$2
[ -f "$f" ] || { echo "initctl: Unknown job: $2" >&2; exit 1; }
case $1 in
status) s=$(cat "$f"); if [ "$s" = start/running ]; then echo "$2 $s, process 4242"; else echo "$2 $s"; fi;;
start) echo start/running > "$f"; echo "$2 start/running, process 4242";;
stop) echo stop/waiting > "$f"; echo "$2 stop/waiting";;
*) exit 1;;
esac
)SH";

// Installs the tool with the jobs running.
FakeProgram install_initctl(std::initializer_list<const char *> running_jobs) {
    make_dir("/etc/init");  // the jobs' override files
    // The file content is the state that "status" prints, so a job listed here counts as running
    // until a "stop" rewrites it.
    for (const char *job : running_jobs) write_file(std::string("/run/initctl/") + job, "start/running\n");
    write_file("/usr/velm/etc/velmservice.d/global.setting",
               "{\"brand-new-start-stop-job\":[],\"hup-replace-by-restart-job\":[]}");
    return install_fake("/sbin/initctl", kInitctl);
}

// The tool's commands other than "status", as "<command> <job>".
std::vector<std::string> init_actions(const FakeProgram &tool) {
    std::vector<std::string> out;
    for (const auto &call : tool.calls()) {
        // A recorded call starts with the program path, so three words mean path, command and job.
        // Status queries are dropped because they change nothing and their number is not under
        // test.
        if (call.size() == 3 && call[1] != "status") out.push_back(call[1] + " " + call[2]);
    }
    return out;
}

// An rc.sysv script whose "status" passes while it was started; its runs go
// to /run/sysv.log.
void install_sysv(const std::string &name) {
    // The file's existence is the running state: it is created here so the script begins as
    // started, "stop" removes it, and "status" succeeds only while it is there.
    write_file("/run/sysv/" + name, "");
    install_fake("/usr/velm/etc/rc.sysv/" + name + ".sh",
                 "echo \"" + name + " $1\" >> /run/sysv.log\n"
                 "case $1 in start|restart) : > /run/sysv/" + name + ";; stop) rm -f /run/sysv/" + name +
                     ";; status) [ -f /run/sysv/" + name + " ];; esac\n");
}

TEST(ServiceClass, MembersSelectTheClasses) {
    // The sensitivity and file-protocol members count only when they are exactly "yes", so the
    // "YES" on host does not make it address sensitive. The application class works the other way
    // round: a service belongs unless the member is exactly "no", so both a missing member and "no
    // " with a space leave it in.
    service("ip", R"("ip_sensitive":"yes","is_application":"no")");
    service("mtu", R"("mtu_sensitive":"yes","is_application":"no")");
    service("host", R"("hostname_sensitive":"yes","ip_sensitive":"YES","is_application":"no")");
    service("files", R"("is_file_protocol":"yes","is_application":"no")");
    service("app", "");
    service("noapp", R"("is_application":"no ")");
    using Names = std::vector<std::string>;
    struct Case {
        int mask;
        Names names;
    };
    const Case cases[] = {
        {VLIB_SERVICE_TYPE_IP_SENSITIVE, {"ip"}},
        {VLIB_SERVICE_TYPE_MTU_SENSITIVE, {"mtu"}},
        {VLIB_SERVICE_TYPE_HOSTNAME_SENSITIVE, {"host"}},
        {VLIB_SERVICE_TYPE_FILE_PROTOCOL, {"files"}},
        {VLIB_SERVICE_TYPE_APPLICATION, {"app", "noapp"}},
        {VLIB_SERVICE_TYPE_IP_SENSITIVE | VLIB_SERVICE_TYPE_HOSTNAME_SENSITIVE, {"host", "ip"}},
        {0, {}},
    };
    // Several bits in a mask give the union of their classes, and a mask of 0 gives an empty list
    // rather than every service.
    for (const Case &c : cases) EXPECT_EQ(list_by_type(c.mask), c.names) << c.mask;

    EXPECT_EQ(VLIBServiceIsApp(nullptr), 0);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    // The log text is matched literally, spelling included, so rewording the message breaks this
    // check.
    EXPECT_TRUE(syslog_contains("Invaild Argument (((void *)0) != szService)=[0]"));
    VLIBCSzList *none = nullptr;
    EXPECT_EQ(VLIBServiceListByType(1, &none), -1);
    EXPECT_TRUE(syslog_contains("Invaild Argument (NULL != *ppslOutService)=[0]"));
}

TEST(NetService, RelayReloadWithoutChangeRecord) {
    // The script fails on purpose: the reload still earns 0x100000, and only removing the script
    // brings the result down to 0. A reload reaches this daemon as "hup".
    auto relay = install_fake(kRc + "S13velmrelayd.sh", "exit 1");
    EXPECT_EQ(VLIBNetService(VLIB_NET_DAEMON_RELAY, VLIB_NET_SERVICE_RELOAD, nullptr), 0x100000);
    EXPECT_EQ(relay.calls(), (std::vector<Argv>{{kRc + "S13velmrelayd.sh", "hup"}}));
    velm::test::remove_path(kRc + "S13velmrelayd.sh");
    EXPECT_EQ(VLIBNetService(VLIB_NET_DAEMON_RELAY, VLIB_NET_SERVICE_RELOAD, nullptr), 0);
}

// One request by mask, without a change record. The result is the complete set of bits and the
// runs are the complete log, so an extra bit or run fails as surely as a missing one.
struct GroupCase {
    unsigned mask;
    int action;
    int result;
    std::vector<Argv> runs;  // script name and argument, in order
};

TEST(NetService, DaemonGroups) {
    const char *scripts[] = {"S97apache-sys.sh", "S55cupsd.sh", "S56gcpd.sh", "S13velmrelayd.sh", "S23velmlogd.sh",
                             "S78iscsitrg.sh", "S11nslcd.sh", "S98pppoerelay.sh"};
    // The actions run 1 stop, 2 start, 3 restart and 4 reload, and a group may ignore some of
    // them, giving 0 and no run. Result bits are not the mask bits: 0x40000 for the relay comes
    // back as 0x100000, and 0x80000 for the log daemon as 0x200000.
    const GroupCase cases[] = {
        {0x80000000u, 3, 0x200, {{"S97apache-sys.sh", "restart"}}},
        {0x200, 2, 0x40, {}},
        {0x200, 3, 0, {}},
        {0x400, 4, 0x800, {{"S55cupsd.sh", "reload"}, {"S56gcpd.sh", "reload"}}},
        {0x80000, 4, 0, {}},
        {0x80000, 2, 0x200000, {{"S23velmlogd.sh", "start"}}},
        {0x100000 | 0x800000 | 0x200000, 1, 0x400000 | 0x1000000 | 0x800000,
         {{"S78iscsitrg.sh", "stop"}, {"S11nslcd.sh", "stop"}, {"S98pppoerelay.sh", "stop"}}},
        {0x100000 | 0x200000, 4, 0, {}},
        {0x40000 | 0x80000, 3, 0x100000 | 0x200000, {{"S13velmrelayd.sh", "restart"}, {"S23velmlogd.sh", "restart"}}},
        {0x40000, 5, 0, {}},
    };
    for (const GroupCase &c : cases) {
        // The scripts append to this log, so runs of the previous case have to be cleared first.
        velm::test::remove_path("/tmp/runs");
        for (const char *s : scripts) install_fake(kRc + s, std::string("echo \"") + s + " $1\" >> /tmp/runs");
        EXPECT_EQ(VLIBNetService(c.mask, c.action, nullptr), c.result) << std::hex << c.mask << " " << c.action;
        std::string expected;
        for (const Argv &run : c.runs) expected += run[0] + " " + run[1] + "\n";
        // When no script ran there is no log file at all, which counts here as an empty log.
        EXPECT_EQ(exists("/tmp/runs") ? read_file("/tmp/runs") : "", expected) << std::hex << c.mask;
    }
}

TEST(NetService, EachPrintingScriptThatSucceedsEarnsTheBit) {
    struct Case {
        int cupsd, gcpd;
        int result;
    };
    // The numbers are exit codes, so 0 is success. Both scripts share the bit 0x800: one success
    // is enough to set it, and only the case where both fail returns 0.
    for (const Case &c : {Case{1, 0, 0x800}, Case{0, 1, 0x800}, Case{1, 1, 0}, Case{0, 0, 0x800}}) {
        install_fake(kRc + "S55cupsd.sh", "exit " + std::to_string(c.cupsd));
        install_fake(kRc + "S56gcpd.sh", "exit " + std::to_string(c.gcpd));
        EXPECT_EQ(VLIBNetService(VLIB_NET_DAEMON_PRINT, VLIB_NET_SERVICE_START, nullptr), c.result);
    }
}

TEST(NetService, RecoveryMarksRemovedOnStop) {
    // Start and stop both return 0 for this group, so the mark files are the only sign of what was
    // done.
    write_file("/tmp/do_recover.chk", "");
    write_file("/tmp/do_recover_status.chk", "");
    EXPECT_EQ(VLIBNetService(VLIB_NET_DAEMON_RECOVER, VLIB_NET_SERVICE_START, nullptr), 0);
    EXPECT_TRUE(exists("/tmp/do_recover.chk"));
    EXPECT_EQ(VLIBNetService(VLIB_NET_DAEMON_RECOVER, VLIB_NET_SERVICE_STOP, nullptr), 0);
    EXPECT_FALSE(exists("/tmp/do_recover.chk"));
    EXPECT_FALSE(exists("/tmp/do_recover_status.chk"));
}

// The plug-in must answer the version query with a version. Other arguments go to /tmp/hook, which
// therefore lists just the stages, while the recorded calls still include the query.
FakeProgram install_plugin() {
    return install_fake("/usr/libexec/service/hook",
                        "case \"$1\" in --sdk-mod-ver) echo 1.0;; *) echo \"$1\" >> /tmp/hook;; esac");
}

TEST(NetService, HostNameChangeRestartsItsClassAndThePppoeRelay) {
    // Three services separate the conditions: "named" is in the class and owns jobs of both kinds,
    // "addr" is in another class, and "off" is in the class but switched off by its run key.
    service("named", R"("hostname_sensitive":"yes")", R"("upstart":["namedjob"],"sysv":["namedscript"])");
    service("addr", R"("ip_sensitive":"yes")", R"("upstart":["addrjob"])");
    service("off", R"("hostname_sensitive":"yes")", R"("upstart":["offjob"])");
    ASSERT_EQ(VLIBServicecfgServiceRunkeySet("off", VLIB_SERVICECFG_RUNKEY_NO), 0);
    // The jobs of the services that must be left alone are running too, so a wrong restart would
    // show up as a stop and a start.
    auto initctl = install_initctl({"namedjob", "addrjob", "offjob"});
    install_sysv("namedscript");
    auto relay = install_fake(kRc + "S98pppoerelay.sh");
    auto hook = install_plugin();
    // A known error is planted before the call, because the change must put back the caller's
    // record whatever its own steps set on the way.
    VLIBCErrSet(VELMERR_LOCK, "caller", 7);

    VLIB_NET_CHANGE change{VLIB_NET_CHANGE_HOSTNAME};
    // With a mask of 0 the change record alone picks the work. The result holds just the PPPoE
    // relay's bit; restarting the services of the class adds none.
    EXPECT_EQ(VLIBNetService(0, VLIB_NET_SERVICE_RESTART, &change), 0x800000);
    EXPECT_EQ(init_actions(initctl), (std::vector<std::string>{"stop namedjob", "start namedjob"}));
    // The script was restarted, in one run or as a stop and a start.
    const std::string runs = read_file("/run/sysv.log");
    // The search for the start begins at the stop, so a start logged earlier does not satisfy the
    // check.
    const size_t stop = runs.find("namedscript stop\n");
    EXPECT_TRUE(runs.find("namedscript restart\n") != std::string::npos ||
                (stop != std::string::npos && runs.find("namedscript start\n", stop) != std::string::npos))
        << runs;
    EXPECT_EQ(relay.calls(), (std::vector<Argv>{{kRc + "S98pppoerelay.sh", "restart"}}));

    EXPECT_EQ(read_file("/tmp/hook"), "--pre\n--post\n");
    auto envs = hook.environments();
    ASSERT_EQ(envs.size(), 3u);  // version query, pre, post
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(envs[i]["SERVICE_HOSTNAME_CHANGE"], "1");
        EXPECT_EQ(envs[i]["SERVICE_IP_CHANGE"], "0");
        EXPECT_EQ(envs[i]["SERVICE_MTU_CHANGE"], "0");
        EXPECT_EQ(envs[i]["SERVICE_DAEMON_ACTION"], "3");
    }
    // The first stage runs before there is a result and sees 0. The last one sees the value that
    // the call returns, written in decimal: 0x800000 becomes 8388608.
    EXPECT_EQ(envs[1]["RESULT"], "0");
    EXPECT_EQ(envs[2]["RESULT"], std::to_string(0x800000));
    // The caller's error record is as it left it.
    EXPECT_EQ(VLIBCErrGet(), VELMERR_LOCK);
    EXPECT_STREQ(VLIBCErrGetFile(), "caller");
}

// A plug-in that keeps printing after its version line holds neither the
// change nor the service-manager lock: the change completes, runs the
// plug-in's stages, and the next change gets the lock.
TEST(NetService, PluginThatKeepsPrintingNeverHoldsTheChangeUp) {
    auto relay = install_fake(kRc + "S98pppoerelay.sh");
    install_fake("/usr/libexec/service/hook",
                 "case \"$1\" in --sdk-mod-ver) echo 1.0; while :; do echo log; done;; *) echo \"$1\" >> /tmp/hook;; esac");
    VLIB_NET_CHANGE change{VLIB_NET_CHANGE_HOSTNAME};
    EXPECT_EQ(VLIBNetService(0, VLIB_NET_SERVICE_RESTART, &change), 0x800000);
    EXPECT_EQ(VLIBNetService(0, VLIB_NET_SERVICE_RESTART, &change), 0x800000);
    // Two full pairs of stages show that the version line is enough to accept the plug-in, without
    // waiting for its output to end.
    EXPECT_EQ(read_file("/tmp/hook"), "--pre\n--post\n--pre\n--post\n");
}

// The outside programs that the network operations run (plug-ins, service
// restarts, daemon scripts) run while no named lock is held: one of them
// that changes a service or a setting (taking that lock) goes on rather
// than wait for the operation that runs it. Each program records every lock
// it finds held.
TEST(NetService, NoNamedLockIsHeldWhileOutsidePrograms) {
    // flock opens the lock file anew, so a hold of the process that started the program counts as
    // well. A failed attempt adds a line to /tmp/held, and /tmp/ran records that the program got
    // this far.
    const std::string check =
        "for f in /tmp/lock/lock_*; do flock -n \"$f\" true || echo \"$0 $1 $f\" >> /tmp/held; done; "
        "echo \"$0 $1\" >> /tmp/ran\n";
    // The setup of a case runs inside the loop, just before its call, and what it installs stays
    // in place for the cases after it.
    struct Case {
        const char *name;
        std::function<void()> setup;
        std::function<int()> call;
        int result;
        std::vector<std::string> programs;  // each must have run
    } cases[] = {
        {"a host-name change",
         [&] {
             service("named", R"("hostname_sensitive":"yes")", R"("upstart":["namedjob"])");
             // The lock check goes in front of the tool's own script, so it is done before a
             // branch that exits early.
             install_fake("/sbin/initctl", check + kInitctl);
             make_dir("/etc/init");
             write_file("/run/initctl/namedjob", "start/running\n");
             write_file("/usr/velm/etc/velmservice.d/global.setting",
                        "{\"brand-new-start-stop-job\":[],\"hup-replace-by-restart-job\":[]}");
             install_fake(kRc + "S98pppoerelay.sh", check);
             install_fake("/usr/libexec/service/hook",
                          "case \"$1\" in --sdk-mod-ver) echo 1.0;; *) " + check + ";; esac");
         },
         [] {
             VLIB_NET_CHANGE change{VLIB_NET_CHANGE_HOSTNAME};
             return VLIBNetService(0, VLIB_NET_SERVICE_RESTART, &change);
         },
         0x800000,
         {"hook --pre", "initctl stop", "initctl start", "S98pppoerelay.sh restart", "hook --post"}},
        {"the DNS install",
         [&] {
             write_file("/etc/velminfo.conf", "dns_mode=\"static\"\n");
             write_file("/etc/resolv.conf", "nameserver 192.0.2.1\n");
             // The static file names another server than resolv.conf does, so there is a different
             // content to install, after which the relay is told by "hup".
             write_file("/etc/resolv.conf.static", "nameserver 192.0.2.53\n");
             install_fake(kRc + "S13velmrelayd.sh", check);
         },
         [] { return VELMNetDnsUpdate(); },
         0,
         {"S13velmrelayd.sh hup"}},
        {"the PPPoE link stopped by its state",
         [&] {
             write_file("/etc/velminfo.conf", "pppoe_enable=\"no\"\n");
             // The process list shows a link while the settings say "no"; this mismatch is what
             // makes the state query run the stop program.
             install_fake("/bin/ps", "echo '4242 root /usr/sbin/adsl-connect'");
             install_fake("/usr/sbin/adsl-stop", check);
         },
         [] { return VELMServicePPPoEStatusGet(0); },
         0,
         {"adsl-stop "}},
    };
    ASSERT_EQ(VLIBCFileLockCheckDir(), 0);  // every lock file there to be tried
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        velm::test::remove_path("/tmp/ran");
        velm::test::remove_path("/tmp/held");
        c.setup();
        EXPECT_EQ(c.call(), c.result);
        const std::string ran = exists("/tmp/ran") ? read_file("/tmp/ran") : "";
        // Without this check a case in which nothing ran would pass, since /tmp/held would be
        // absent then too. The names are matched as parts of the logged line; "adsl-stop " ends in
        // a space because that program gets no argument.
        for (const std::string &program : c.programs)
            EXPECT_NE(ran.find(program), std::string::npos) << program << " did not run: " << ran;
        EXPECT_FALSE(exists("/tmp/held")) << read_file("/tmp/held");
    }
}

TEST(NetService, AddressAndMtuChangesRestartTheirDaemonGroups) {
    const char *scripts[] = {"S97apache-sys.sh", "S55cupsd.sh",    "S56gcpd.sh",  "S13velmrelayd.sh",
                             "S23velmlogd.sh",   "S78iscsitrg.sh", "S11nslcd.sh", "S98pppoerelay.sh"};
    service("velmindexd", "", R"("upstart":["indexjob"])");
    service("pgsql", "", R"("upstart":["pgjob"])");
    // In the MTU case the log daemon appears twice: stopped and started as part of the
    // file-indexing group, then restarted as a group of its own. Both earn 0x200000, which is
    // combined into the result once. The indexing group adds 0x20 and 0x2000, the printing scripts
    // 0x800.
    struct Case {
        int change;
        int result;
        std::string runs;
        std::vector<std::string> init;
    } cases[] = {
        // The address: the relay, iSCSI and PPPoE relay daemons.
        {VLIB_NET_CHANGE_IP,
         0x100000 | 0x400000 | 0x800000,
         "S13velmrelayd.sh restart\nS78iscsitrg.sh restart\nS98pppoerelay.sh restart\n",
         {}},
        // The MTU: every group of its mask, the file-indexing group first.
        {VLIB_NET_CHANGE_MTU,
         0x20 | 0x2000 | 0x200000 | 0x800 | 0x100000 | 0x400000 | 0x800000,
         "S23velmlogd.sh stop\nS23velmlogd.sh start\nS55cupsd.sh restart\nS56gcpd.sh restart\n"
         "S13velmrelayd.sh restart\nS23velmlogd.sh restart\nS78iscsitrg.sh restart\nS98pppoerelay.sh restart\n",
         {"stop indexjob", "stop pgjob", "start pgjob", "start indexjob"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.change);
        // The fake tool is set up again for each case, so both jobs are running whatever the
        // previous case did to them.
        FakeProgram initctl = install_initctl({"indexjob", "pgjob"});
        velm::test::remove_path("/tmp/runs");
        // The web server and nslcd scripts belong to neither change; they are installed so that a
        // wrong run would be logged.
        for (const char *s : scripts) install_fake(kRc + s, std::string("echo \"") + s + " $1\" >> /tmp/runs");
        VLIB_NET_CHANGE change{c.change};
        EXPECT_EQ(VLIBNetService(0, VLIB_NET_SERVICE_RESTART, &change), c.result);
        EXPECT_EQ(read_file("/tmp/runs"), c.runs);
        // The address change touches no job, so the tool may never run and leave no log to read.
        EXPECT_EQ(exists(initctl.log) ? init_actions(initctl) : std::vector<std::string>{}, c.init);
    }
}

TEST(NetService, RefusedRequests) {
    auto relay = install_fake(kRc + "S13velmrelayd.sh");
    VLIB_NET_CHANGE change{VLIB_NET_CHANGE_IP};
    VLIB_NET_CHANGE nothing{0};
    struct Case {
        unsigned mask;
        int action;
        const VLIB_NET_CHANGE *change;
        const char *message;
    };
    // A change record is accepted only with a restart, even when a group mask is given as well. A
    // request with no mask needs a record that has at least one change set.
    const Case cases[] = {
        {0, 1, &change, "Error! Only support ACTION_RESTART by eType"},
        {0x40000, 4, &change, "Error! Only support ACTION_RESTART by eType"},
        {0, 3, &nothing, "VLIBNetService("},
        {0, 3, nullptr, "VLIBNetService("},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(VLIBNetService(c.mask, c.action, c.change), -1) << c.message;
        EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
        EXPECT_TRUE(syslog_contains(c.message));
    }
    // The refusal comes before any work: even the case that names the relay by mask has not run
    // its script.
    EXPECT_TRUE(relay.calls().empty());
}

TEST(NetService, FileIndexingGroupPausesAndResumesByReason) {
    service("velmindexd", "", R"("upstart":["indexjob"])");
    service("pgsql", "", R"("upstart":["pgjob"])");
    auto initctl = install_initctl({"indexjob", "pgjob"});
    auto logd = install_fake(kRc + "S23velmlogd.sh");
    EXPECT_EQ(VLIBNetService(VLIB_NET_DAEMON_INDEX, VLIB_NET_SERVICE_STOP, nullptr), 0x2000 | 0x200000 | 0x20);
    for (const char *s : {"velmindexd", "pgsql"}) {
        // The stop stores a named reason with each service and sets its run key to paused, so the
        // later start knows which pause to lift.
        EXPECT_EQ(VLIBServicecfgConfigInfoFind(s, VLIB_SERVICECFG_CUSTOM, "sdk-net-service"), 1) << s;
        int runkey = 0;
        ASSERT_EQ(VLIBServicecfgServiceRunkeyGet(s, &runkey), 0);
        EXPECT_EQ(runkey, VLIB_SERVICECFG_RUNKEY_PAUSE) << s;
    }
    EXPECT_EQ(VLIBNetService(VLIB_NET_DAEMON_INDEX, VLIB_NET_SERVICE_START, nullptr), 0x2000 | 0x200000 | 0x20);
    for (const char *s : {"velmindexd", "pgsql"}) {
        // The start takes the reason away again, and with it gone the run key returns to yes.
        EXPECT_EQ(VLIBServicecfgConfigInfoFind(s, VLIB_SERVICECFG_CUSTOM, "sdk-net-service"), 0) << s;
        int runkey = 0;
        ASSERT_EQ(VLIBServicecfgServiceRunkeyGet(s, &runkey), 0);
        EXPECT_EQ(runkey, VLIB_SERVICECFG_RUNKEY_YES) << s;
    }
    // The indexer stops before the database and starts after it, so it runs only while the
    // database job does.
    EXPECT_EQ(init_actions(initctl),
              (std::vector<std::string>{"stop indexjob", "stop pgjob", "start pgjob", "start indexjob"}));
    EXPECT_EQ(logd.calls(), (std::vector<Argv>{{kRc + "S23velmlogd.sh", "stop"}, {kRc + "S23velmlogd.sh", "start"}}));
}

}  // namespace

// The PPPoE state check decides under the settings lock to stop a link the
// settings say "no" to, and stops it once the lock is given back. A connect
// that sets "yes" and brings its link up in between has that link ended by
// the late stop: the settings read "yes", the connect reported success, and
// no link runs. The link stands for "/tmp/link" here.
TEST(NetService, DISABLED_AConnectDuringTheStateCheckStopKeepsItsLink) {
    write_file("/etc/velminfo.conf", "pppoe_enable=\"no\"\n");
    write_file("/tmp/link", "up\n");
    // The process list depends on the link file, so the state query sees a link exactly as long as
    // the fake link is up.
    install_fake("/bin/ps", "[ -f /tmp/link ] && echo '4242 root /usr/sbin/adsl-connect'; exit 0");
    install_fake("/usr/sbin/adsl-start", "echo up > /tmp/link");
    // The stop waits at /tmp/hold until the test lets it go on.
    velm::test::remove_path("/tmp/hold");
    // Opening a named pipe for reading blocks until a writer opens it, which is what parks the
    // stop script. A leftover file of that name would make mkfifo fail, hence the removal before
    // it.
    ASSERT_EQ(mkfifo("/tmp/hold", 0600), 0);
    install_fake("/usr/sbin/adsl-stop", "[ -p /tmp/hold ] && read x < /tmp/hold; rm -f /tmp/link");
    auto run_child = [](int (*call)()) {
        const pid_t pid = fork();
        if (pid == 0) {
            // A forked child inherits the open lock files; closing them makes it compete for locks
            // as a separate process would.
            VLIBCFileLockCloseAll();
            alarm(20);  // a call that blocks is ended here, and fails the test
            _exit(call() == 0 ? 0 : 1);
        }
        return pid;
    };
    auto exit_code = [](pid_t pid) {
        int status = 0;
        // A child ended by a signal, such as the alarm, gives -1 and so cannot pass for a normal
        // exit of 0 or 1.
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    };
    const pid_t checker = run_child([] { return VELMServicePPPoEStatusGet(0); });
    int hold = -1;
    for (int i = 0; i < 2000 && hold < 0; ++i) {
        // A non-blocking open for writing fails while the pipe has no reader, so success proves
        // that the stop script has arrived. 2000 tries of 5 ms allow about 10 seconds, less than
        // the child's alarm.
        hold = open("/tmp/hold", O_WRONLY | O_NONBLOCK);
        if (hold < 0) usleep(5000);
    }
    ASSERT_GE(hold, 0) << "the state check never reached its stop";
    unlink("/tmp/hold");  // only the held stop waits
    // The connect runs to its end while the stop is still parked, which fixes the order of the
    // two.
    EXPECT_EQ(exit_code(run_child([] { return VELMServicePPPoEConnect(1); })), 0);
    // Closing the only writer ends the script's read, and the stop goes on to remove the link.
    close(hold);
    EXPECT_EQ(exit_code(checker), 0);
    const bool enabled = read_file("/etc/velminfo.conf").find("pppoe_enable=\"yes\"") != std::string::npos;
    // Setting and link have to agree; either both on or both off is accepted.
    EXPECT_EQ(enabled, exists("/tmp/link")) << read_file("/etc/velminfo.conf");
}

// The network-change restarts of one process no longer keep another's out:
// a restart of the file-indexing group, held while its log daemon stops,
// ends by resuming the indexer by the shared reason, after a stop of the
// group asked meanwhile reported the indexer and the database paused. A stop
// that reports success must leave them paused (or the later request must
// fail, or wait for the earlier one).
TEST(NetService, DISABLED_AStopOfTheGroupDuringItsRestartStays) {
    service("velmindexd", "", R"("upstart":["indexjob"])");
    service("pgsql", "", R"("upstart":["pgjob"])");
    auto initctl = install_initctl({"indexjob", "pgjob"});
    velm::test::remove_path("/tmp/hold");
    velm::test::remove_path("/tmp/held");
    // The script renames the pipe to /tmp/held before it waits. That works once, so only the first
    // stop is parked and later ones find nothing to rename and finish at once.
    ASSERT_EQ(mkfifo("/tmp/hold", 0600), 0);
    // The first stop of the log daemon waits until the test lets it go on.
    install_fake(kRc + "S23velmlogd.sh",
                 "[ \"$1\" = stop ] && mv /tmp/hold /tmp/held 2>/dev/null && read x < /tmp/held; exit 0");
    const pid_t restarter = fork();
    if (restarter == 0) {
        VLIBCFileLockCloseAll();
        alarm(20);
        _exit(VLIBNetService(VLIB_NET_DAEMON_INDEX, VLIB_NET_SERVICE_RESTART, nullptr) >= 0 ? 0 : 1);
    }
    int hold = -1;
    for (int i = 0; i < 2000 && hold < 0; ++i) {
        // The open fails until the script has renamed the pipe and begun to read it, so success
        // means the restart is midway.
        hold = open("/tmp/held", O_WRONLY | O_NONBLOCK);
        if (hold < 0) usleep(5000);
    }
    ASSERT_GE(hold, 0) << "the restart never reached the log daemon's stop";
    const pid_t stopper = fork();
    if (stopper == 0) {
        VLIBCFileLockCloseAll();
        alarm(20);
        _exit(VLIBNetService(VLIB_NET_DAEMON_INDEX, VLIB_NET_SERVICE_STOP, nullptr) == (0x2000 | 0x200000 | 0x20) ? 0 : 1);
    }
    int stopped = 0;
    // The second stop is awaited before the pipe is closed, so its whole run falls within the
    // parked restart.
    ASSERT_EQ(waitpid(stopper, &stopped, 0), stopper);
    close(hold);
    int restarted = 0;
    ASSERT_EQ(waitpid(restarter, &restarted, 0), restarter);
    ASSERT_TRUE(WIFEXITED(stopped) && WIFEXITED(restarted));
    // Only a stop that reported the full set of bits promises a pause; one that failed leaves
    // nothing to check.
    if (WEXITSTATUS(stopped) == 0) {
        for (const char *s : {"velmindexd", "pgsql"}) {
            int runkey = 0;
            ASSERT_EQ(VLIBServicecfgServiceRunkeyGet(s, &runkey), 0);
            EXPECT_EQ(runkey, VLIB_SERVICECFG_RUNKEY_PAUSE) << s << " runs after the stop reported it paused";
        }
    }
}
