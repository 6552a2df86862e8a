// Services as units: dependency order, conflicts, resources, pause reasons,
// against the stateful init tool stand-in.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../accounts/share_test_util.h"
#include "../storage/space_support.h"
#include "initjob_fake.h"
#include "processes.h"
#include "sandbox.h"
#include "velm/core/error.h"
#include "velm/core/lock.h"
#include "velm/core/strlist.h"
#include "velm/services/service_control.h"
#include "velm/services/service_initjob.h"
#include "velm/services/servicecfg.h"

using namespace velm::test;
using Strings = std::vector<std::string>;

namespace {

struct List {
    VLIBCSzList *p = VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE);
    List() = default;
    ~List() { VLIBCSzListFree(p); }
    Strings items() const {
        Strings out;
        for (int i = 0; i < p->nItem; ++i) out.emplace_back(VLIBCSzListGet(p, i));
        return out;
    }
};

std::string runkey(const char *service) {
    char value[16] = "";
    return VLIBServicecfgStringValueGet(service, "auto_start", value, sizeof value) == 1 ? value : "<none>";
}

int status_of(const char *service) {
    int status = -1;
    return VLIBServiceStatusGet(service, &status) == 0 ? status : -1;
}

// Each service runs one upstart job of its own name.
struct Appliance {
    FakeInit init;
    Appliance() {
        make_dir("/etc/init");
        write_global({}, {});
    }
    void add(ServiceFile service, const char *job_state) const {
        write_service(service);
        init.set(service.name, job_state);
    }
    void reset_log() const { remove_path(init.tool.log); }
};

constexpr char kUp[] = "start/running";
constexpr char kDown[] = "stop/waiting";

}  // namespace

TEST(ServiceControl, RequiredServicesStartFirstAndStopLast) {
    Appliance a;
    a.add({.name = "a", .auto_start = "no", .required = {"b"}}, kDown);
    a.add({.name = "b", .required = {"c"}}, kDown);
    a.add({.name = "c", .auto_start = "no"}, kDown);
    List order;
    ASSERT_EQ(VLIBServiceTraversal("a", &order.p), 0);
    EXPECT_EQ(order.items(), (Strings{"c", "b"}));

    // c is disabled: without force a refuses and nothing moves.
    EXPECT_EQ(VLIBServiceStart("a", 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_SERVICE_DEPENDENCY);
    EXPECT_TRUE(a.init.actions().empty());

    ASSERT_EQ(VLIBServiceStart("a", 1), 0);
    EXPECT_EQ(a.init.actions(), (Strings{"start c", "start b", "start a"}));
    EXPECT_EQ((Strings{runkey("a"), runkey("b"), runkey("c")}), (Strings{"yes", "yes", "yes"}));
    EXPECT_EQ(status_of("a"), VELM_SERVICE_RUNNING);

    // Stopping c: its dependents are enabled, so only with force, and then
    // the farthest dependent first.
    a.reset_log();
    EXPECT_EQ(VLIBServiceStop("c", 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_SERVICE_DEPENDENCY);
    ASSERT_EQ(VLIBServiceStop("c", 1), 0);
    EXPECT_EQ(a.init.actions(), (Strings{"stop a", "stop b", "stop c"}));
    EXPECT_EQ((Strings{runkey("a"), runkey("b"), runkey("c")}), (Strings{"no", "no", "no"}));
    EXPECT_EQ(read_file("/etc/init/a.override"), "manual\n");
}

TEST(ServiceControl, AFailedStartLeavesWhatStartedBeforeIt) {
    Appliance a;
    a.add({.name = "a", .required = {"b"}}, kDown);
    a.add({.name = "b", .required = {"c"}}, kDown);
    a.add({.name = "c"}, kDown);
    a.init.mark("b", "fail");
    EXPECT_EQ(VLIBServiceStart("a", 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_SERVICE_SCRIPT);
    EXPECT_EQ(a.init.actions(), (Strings{"start c", "start b"}));
    EXPECT_EQ(status_of("c"), VELM_SERVICE_RUNNING);
    EXPECT_EQ(status_of("b"), VELM_SERVICE_STOPPED);
    EXPECT_EQ(status_of("a"), VELM_SERVICE_STOPPED);
}

TEST(ServiceControl, CycleIsRefusedWithItsPath) {
    Appliance a;
    a.add({.name = "a", .required = {"b"}}, kDown);
    a.add({.name = "b", .required = {"a"}}, kDown);
    for (const char *service : {"a", "b"}) {
        SCOPED_TRACE(service);
        EXPECT_EQ(VLIBServiceStart(service, 1), -1);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_SERVICE_CYCLE);
    }
    List path;
    EXPECT_EQ(VLIBServiceTraversal("a", &path.p), -1);
    EXPECT_EQ(path.items(), (Strings{"a", "b"}));
    List reverse;
    EXPECT_EQ(VLIBServiceReverseTraversal("b", &reverse.p), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_SERVICE_CYCLE);
    EXPECT_TRUE(a.init.actions().empty());
}

TEST(ServiceControl, ConflictingServiceStopsFirstOnlyWithForce) {
    Appliance a;
    a.add({.name = "a", .auto_start = "no", .conflict = {"d"}}, kDown);
    a.add({.name = "d"}, kUp);
    EXPECT_EQ(VLIBServiceStart("a", 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_SERVICE_CONFLICT);
    EXPECT_EQ(status_of("d"), VELM_SERVICE_RUNNING);
    ASSERT_EQ(VLIBServiceStart("a", 1), 0);
    EXPECT_EQ(a.init.actions(), (Strings{"stop d", "start a"}));
    EXPECT_EQ(runkey("d"), "no");
    EXPECT_EQ(runkey("a"), "yes");

    // A service that conflicts with one it requires can never start.
    a.add({.name = "e", .required = {"a"}, .conflict = {"a"}}, kDown);
    testing::internal::CaptureStdout();
    EXPECT_EQ(VLIBServiceStart("e", 1), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "conflict and dependency error\n");
    EXPECT_EQ(VLIBCErrGet(), VELMERR_SERVICE_CLASH);
}

TEST(ServiceControl, MissingResourcesKeepAServiceFromStarting) {
    Appliance a;
    a.add({.name = "a", .auto_start = "no", .share = {"nosuchshare"}}, kDown);
    a.add({.name = "b", .auto_start = "no", .custom = {"waiting-for-x"}}, kDown);
    for (const char *service : {"a", "b"}) {
        SCOPED_TRACE(service);
        EXPECT_EQ(VLIBServiceStart(service, 1), -1);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_SERVICE_RESOURCE);
    }
    List missing;
    EXPECT_EQ(VLIBServiceResourceCheckAll("a", VELM_SERVICE_RESOURCE_SHARE, &missing.p), 0);
    EXPECT_EQ(missing.items(), Strings{"nosuchshare"});
    EXPECT_TRUE(a.init.actions().empty());
    // A shared folder the service runs on counts in its status too.
    a.add({.name = "c", .share = {"nosuchshare"}}, kUp);
    EXPECT_EQ(status_of("c"), VELM_SERVICE_STOPPED);
}

// The shared folders are looked up by the accounts library, a layer above
// the service control: a stored share counts unless hidden or forbidden.
TEST(ServiceControl, SharedFoldersCountWhenStoredAndOpen) {
    Appliance a;
    shares::store({{.name = "media", .path = "/volume1/media"},
                   {.name = "indexed",
                    .path = "/volume1/indexed",
                    .status = VELM_SHARE_STATUS_ENCRYPTED | VELM_SHARE_STATUS_FILEINDEX},
                   {.name = "locked",
                    .path = "/volume1/locked",
                    .status = VELM_SHARE_STATUS_ENC_SHOW | VELM_SHARE_STATUS_ENCRYPTED},
                   {.name = "denied", .path = "/volume1/denied", .status = VELM_SHARE_STATUS_FORBIDDEN}});
    const struct {
        const char *share;
        int present;
    } cases[] = {{"media", 1}, {"indexed", 1}, {"locked", 0}, {"denied", 0}, {"nosuchshare", 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(VLIBServiceResourceCheck(VELM_SERVICE_RESOURCE_SHARE, c.share), c.present) << c.share;
    }
    a.add({.name = "web", .auto_start = "no", .share = {"media", "indexed"}}, kDown);
    a.add({.name = "vault", .auto_start = "no", .share = {"media", "locked"}}, kDown);
    ASSERT_EQ(VLIBServiceStart("web", 0), 0);
    EXPECT_EQ(VLIBServiceStart("vault", 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_SERVICE_RESOURCE);
    EXPECT_EQ(a.init.actions(), Strings{"start web"});
    EXPECT_EQ(status_of("web"), VELM_SERVICE_RUNNING);
}

TEST(ServiceControl, VolumesCountWhenMounted) {
    using namespace velm::test::space;
    // "/volume3" on md4, mounted; "/volume5" is no volume at all.
    raid::write_defaults();
    raid::make_array(4, "level=1\nraid_disks=2\nactive_disks=2\nworking_disks=2\n",
                     {{"sdc5", "in_sync", "0"}, {"sdd5", "in_sync", "1"}});
    write_map({space_xml("/dev/md4", "/volume3", raid_xml("/dev/md4", "md4-uuid"),
                         "<volume path=\"/volume3\" dev_path=\"/dev/md4\"></volume>")});
    make_dir("/volume3");
    write_file("/proc/mounts", "/dev/md4 /volume3 ext4 rw,relatime 0 0\n");
    Appliance a;
    a.add({.name = "db", .auto_start = "no", .volume = {"volume3"}}, kDown);
    a.add({.name = "media", .auto_start = "no", .volume = {"/volume3", "/volume5"}}, kDown);
    EXPECT_EQ(VLIBServiceResourceCheck(VELM_SERVICE_RESOURCE_VOLUME, "volume3"), 1);
    EXPECT_EQ(VLIBServiceResourceCheck(VELM_SERVICE_RESOURCE_VOLUME, "/volume5"), 0);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_SERVICE_VOLUME);
    ASSERT_EQ(VLIBServiceStart("db", 0), 0);
    EXPECT_EQ(status_of("db"), VELM_SERVICE_RUNNING);
    EXPECT_EQ(VLIBServiceStart("media", 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_SERVICE_RESOURCE);
    EXPECT_EQ(a.init.actions(), Strings{"start db"});
    // Unmounted, the volume stops counting and the service reads stopped.
    write_file("/proc/mounts", "");
    EXPECT_EQ(status_of("db"), VELM_SERVICE_STOPPED);
}

TEST(ServiceControl, PauseReasonsResumeOnlyWhenTheLastGoes) {
    Appliance a;
    a.add({.name = "a"}, kUp);
    a.add({.name = "web", .required = {"a"}}, kUp);
    ASSERT_EQ(VLIBServicePauseByReason("a", "x"), 0);
    ASSERT_EQ(VLIBServicePauseByReason("a", "y"), 0);
    EXPECT_EQ(a.init.actions(), (Strings{"stop web", "stop a"}));
    EXPECT_EQ(runkey("a"), "pause");
    EXPECT_EQ(runkey("web"), "pause");

    a.reset_log();
    ASSERT_EQ(VLIBServiceResumeByReason("a", "x"), 0);
    EXPECT_EQ(status_of("a"), VELM_SERVICE_PAUSED);
    EXPECT_EQ(a.init.status_reads("a"), 0) << "a paused service's jobs are not asked";
    ASSERT_EQ(VLIBServiceResumeByReason("a", "y"), 0);
    EXPECT_EQ(a.init.actions(), (Strings{"start a", "start web"}));
    EXPECT_EQ(runkey("a"), "yes");
    EXPECT_EQ(runkey("web"), "yes");
    List reasons;
    ASSERT_EQ(VLIBServicecfgConfigInfoGet("a", VLIB_SERVICECFG_CUSTOM, &reasons.p), 0);
    EXPECT_TRUE(reasons.items().empty());
}

// Reasons given by processes at once are all kept: each read, change and
// write of the list is one step no other process's change can fall into.
TEST(ServiceControl, PauseReasonsFromProcessesAtOnceAllStay) {
    Appliance a;
    a.add({.name = "a"}, kUp);
    constexpr int kProcesses = 8, kEach = 3;
    velm::test::in_processes(kProcesses, [](int p) {
        // The jobs' stop may race in the stand-in; the reasons may not.
        for (int i = 0; i < kEach; ++i)
            (void)VLIBServicePauseByReason("a", ("r" + std::to_string(p * kEach + i)).c_str());
        return 0;
    });
    List reasons;
    ASSERT_EQ(VLIBServicecfgConfigInfoGet("a", VLIB_SERVICECFG_CUSTOM, &reasons.p), 0);
    Strings got = reasons.items(), want;
    for (int i = 0; i < kProcesses * kEach; ++i) want.push_back("r" + std::to_string(i));
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(runkey("a"), "pause");
}

TEST(ServiceControl, SystemIsNoServiceAndBrokenFilesLookStopped) {
    Appliance a;
    for (auto op : {+[] { return VLIBServiceStart("system", 1); }, +[] { return VLIBServiceStop("system", 1); },
                    +[] { return VLIBServicePause("system"); }, +[] { return VLIBServiceResume("system"); },
                    +[] { return VLIBServiceRestart("system"); }, +[] { return VLIBServiceStart(nullptr, 0); }}) {
        VLIBCErrSetCode(0);
        EXPECT_EQ(op(), -1);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    }
    // An item that cannot be read fails the check, and says so.
    a.add({.name = "odd"}, kUp);
    write_file("/usr/velm/etc/velmservice.d/odd.cfg",
               R"({"auto_start":"yes","init_job_map":{"upstart":["odd"]},"required_resource":7})");
    EXPECT_EQ(VLIBServiceCheckStatus("odd"), 0);
    EXPECT_TRUE(syslog_contains("Failed to read item 4 of service [odd]"));
    // Restart leaves disabled and paused services alone.
    a.add({.name = "off", .auto_start = "no"}, kUp);
    a.add({.name = "held", .auto_start = "pause"}, kUp);
    a.reset_log();
    EXPECT_EQ(VLIBServiceRestart("off"), 0);
    EXPECT_EQ(VLIBServiceRestart("held"), 0);
    EXPECT_TRUE(a.init.actions().empty());
    EXPECT_EQ(a.init.status_reads("off") + a.init.status_reads("held"), 0);
}

TEST(ServiceControl, ForcedStartStopsTheConflictThenStartsTheChain) {
    Appliance a;
    a.add({.name = "a", .auto_start = "no", .required = {"b"}, .conflict = {"d"}}, kDown);
    a.add({.name = "b", .required = {"c"}}, kDown);
    a.add({.name = "c"}, kDown);
    a.add({.name = "d"}, kUp);
    List start, conflict;
    ASSERT_EQ(VLIBServiceStartListGet("a", &start.p, &conflict.p), 0);
    EXPECT_EQ(start.items(), (Strings{"c", "b"}));
    EXPECT_EQ(conflict.items(), Strings{"d"});
    ASSERT_EQ(VLIBServiceStart("a", 1), 0);
    EXPECT_EQ(a.init.actions(), (Strings{"stop d", "start c", "start b", "start a"}));
    EXPECT_EQ((Strings{runkey("a"), runkey("b"), runkey("c"), runkey("d")}), (Strings{"yes", "yes", "yes", "no"}));
    EXPECT_EQ(read_file("/etc/init/d.override"), "manual\n");
}

// A pause by reason that comes while another process starts the service
// (resuming by the last reason, or a plain start) is never lost: the start
// runs its jobs without the lock, sees the new reason under the lock, and
// leaves the service paused with its jobs stopped.
TEST(ServiceControl, PauseByReasonDuringAStartWins) {
    struct Case {
        const char *name;
        const char *auto_start;
        std::vector<std::string> reasons;
        int (*start)();
    } cases[] = {
        {"resume by the last reason", "pause", {"x"}, [] { return VLIBServiceResumeByReason("a", "x"); }},
        {"plain start", "yes", {}, [] { return VLIBServiceStart("a", 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Appliance a;
        a.add({.name = "a", .auto_start = c.auto_start, .custom = c.reasons}, kDown);
        // The job's start waits at /tmp/hold until the test lets it go on.
        remove_path("/tmp/hold");
        ASSERT_EQ(mkfifo("/tmp/hold", 0600), 0);
        install_fake("/sbin/initctl", "[ \"$1\" = start ] && [ -p /tmp/hold ] && read x < /tmp/hold\n" +
                                          initctl_scenario());
        const pid_t starter = fork();
        if (starter == 0) {
            VLIBCFileLockCloseAll();
            _exit(c.start() == 0 ? 0 : 1);
        }
        int hold = -1;
        for (int i = 0; i < 2000 && hold < 0; ++i) {
            hold = open("/tmp/hold", O_WRONLY | O_NONBLOCK);
            if (hold < 0) usleep(5000);
        }
        ASSERT_GE(hold, 0) << "the start never reached its job";
        EXPECT_EQ(VLIBServicePauseByReason("a", "y"), 0);
        unlink("/tmp/hold");
        close(hold);
        int status = 0;
        ASSERT_EQ(waitpid(starter, &status, 0), starter);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(runkey("a"), "pause");
        EXPECT_EQ(a.init.state("a").substr(0, 4), "stop");
        List reasons;
        ASSERT_EQ(VLIBServicecfgConfigInfoGet("a", VLIB_SERVICECFG_CUSTOM, &reasons.p), 0);
        EXPECT_EQ(reasons.items(), Strings{"y"});
        EXPECT_EQ(status_of("a"), VELM_SERVICE_PAUSED);
    }
}

// A pause whose job stop is still under way when another process starts the
// service again (a plain start, or the resume by the reason just recorded)
// must not leave a state nobody asked for: the run key "yes" with the jobs
// stopped, which reads as stopped, while both calls reported success. Each
// end is sound: paused with its jobs stopped, or running with its jobs up;
// and with reasons, paused exactly when a reason is recorded.
TEST(ServiceControl, DISABLED_AStartDuringAPauseJobStopLeavesOneState) {
    struct Case {
        const char *name;
        int (*pause)();
        int (*start)();
    } cases[] = {
        {"plain pause, plain start", [] { return VLIBServicePause("a"); }, [] { return VLIBServiceStart("a", 0); }},
        {"pause and resume by one reason", [] { return VLIBServicePauseByReason("a", "x"); },
         [] { return VLIBServiceResumeByReason("a", "x"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Appliance a;
        a.add({.name = "a"}, kUp);
        // The job's stop waits at /tmp/hold until the test lets it go on.
        remove_path("/tmp/hold");
        ASSERT_EQ(mkfifo("/tmp/hold", 0600), 0);
        install_fake("/sbin/initctl", "[ \"$1\" = stop ] && [ -p /tmp/hold ] && read x < /tmp/hold\n" +
                                          initctl_scenario());
        auto run_child = [](int (*call)()) {
            const pid_t pid = fork();
            if (pid == 0) {
                VLIBCFileLockCloseAll();
                alarm(20);  // a call that blocks is ended here, and fails the case
                _exit(call() == 0 ? 0 : 1);
            }
            return pid;
        };
        auto exit_code = [](pid_t pid) {
            int status = 0;
            if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
            return WEXITSTATUS(status);
        };
        const pid_t pauser = run_child(c.pause);
        int hold = -1;
        for (int i = 0; i < 2000 && hold < 0; ++i) {
            hold = open("/tmp/hold", O_WRONLY | O_NONBLOCK);
            if (hold < 0) usleep(5000);
        }
        ASSERT_GE(hold, 0) << "the pause never reached its job stop";
        unlink("/tmp/hold");  // only the held stop waits
        const int started = exit_code(run_child(c.start));
        close(hold);
        const int paused = exit_code(pauser);
        EXPECT_EQ(paused, 0);
        EXPECT_EQ(started, 0);
        List reasons;
        ASSERT_EQ(VLIBServicecfgConfigInfoGet("a", VLIB_SERVICECFG_CUSTOM, &reasons.p), 0);
        const int status = status_of("a");
        EXPECT_TRUE(status == VELM_SERVICE_PAUSED || status == VELM_SERVICE_RUNNING)
            << "run key " << runkey("a") << ", job " << a.init.state("a");
        EXPECT_EQ(status == VELM_SERVICE_PAUSED, !reasons.items().empty() || runkey("a") == "pause");
        if (status == VELM_SERVICE_PAUSED) {
            EXPECT_EQ(a.init.state("a").substr(0, 4), "stop");
        }
    }
}
