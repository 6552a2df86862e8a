// Single init jobs and the jobs of one service, against the stateful init
// tool stand-in and rc.sysv script stand-ins.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "initjob_fake.h"
#include "platform/platform.h"
#include "sandbox.h"
#include "velm/core/error.h"
#include "velm/core/strlist.h"
#include "velm/services/service_initjob.h"

using namespace velm::test;
using Strings = std::vector<std::string>;

namespace {

// One row of the state table: the job's state before the call, the states later status reads pass
// through, and what the call must return, send to the tool and leave behind. An empty steps string
// keeps the state fixed between reads.
struct JobCase {
    const char *name;
    const char *state;
    const char *steps;
    int (*op)(const char *);
    int result;
    int code;  // checked when the result is -1 and this is not 0
    Strings actions;
    int status_reads;
    const char *final_state;
};

}  // namespace

// Each status read takes one step, so starting with four steps left needs four reads to reach
// running. A job that hangs is read once and then 600 times more, giving 601 reads before the call
// fails. A job already moving towards the goal gets no second command, and an unknown state fails
// after a single read.
TEST(InitJob, UpstartStartAndStopFollowTheJobState) {
    const JobCase cases[] = {
        {"running is left alone", "start/running", "", VLIBServicectlJobStart, 0, 0, {}, 1, "start/running"},
        {"waiting gets start", "stop/waiting", "", VLIBServicectlJobStart, 0, 0, {"start j"}, 1, "start/running"},
        {"starting is waited for", "start/starting", "pre-start spawned post-start running", VLIBServicectlJobStart, 0, 0,
         {}, 4, "start/running"},
        {"hangs in spawned", "start/spawned", "", VLIBServicectlJobStart, -1, 0, {}, 601, "start/spawned"},
        {"stop of a running job", "start/running", "", VLIBServicectlJobStop, 0, 0, {"stop j"}, 1, "stop/waiting"},
        {"stopping is waited for", "stop/stopping", "killed post-stop waiting", VLIBServicectlJobStop, 0, 0, {}, 3,
         "stop/waiting"},
        {"unknown state", "start/dancing", "", VLIBServicectlJobStart, -1, VELMERR_FORMAT, {}, 1, "start/dancing"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeInit init;
        init.set("j", c.state, c.steps);
        // The tool's log outlives a round, so it is removed to count just this case's commands and
        // reads.
        remove_path(init.tool.log);
        // Sleeps need no real waiting here, but the platform clock must still move on: the check
        // at the end wants at least 600 seconds for the 601 reads.
        speed_up_sleeps(0);
        const time_t before = velm::platform::now();
        VLIBCErrSetCode(0);
        EXPECT_EQ(c.op("j"), c.result);
        // A code of 0 leaves the error unchecked, as in the row that hangs in spawned.
        if (c.result < 0 && c.code) { EXPECT_EQ(VLIBCErrGet(), c.code); }
        EXPECT_EQ(init.actions(), c.actions);
        EXPECT_EQ(init.status_reads("j"), c.status_reads);
        EXPECT_EQ(init.state("j"), c.final_state);
        // One second between two reads of the status.
        EXPECT_GE(velm::platform::now() - before, c.status_reads - 1);
    }
}

// The job marked to fail still answers status, so its start command is reached and gives the
// script error. A job without a state file fails earlier, on the status answer, and gives the
// format error.
TEST(InitJob, ToolFailuresAndUnknownJobs) {
    FakeInit init;
    init.set("broken", "stop/waiting");
    init.mark("broken", "fail");
    EXPECT_EQ(VLIBServicectlJobStart("broken"), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_SERVICE_SCRIPT);
    EXPECT_EQ(VLIBServicectlJobStart("nosuchjob"), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_FORMAT);
    // Names become tool arguments and paths.
    for (const char *bad : {"", "../x", ".hidden", "a/b", "a\nb"}) {
        SCOPED_TRACE(bad);
        // The code is cleared first, so that an error left by the calls before cannot pass for
        // this one.
        VLIBCErrSetCode(0);
        EXPECT_EQ(VLIBServicectlStart(bad, VLIB_INITJOB_UPSTART), -1);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
        EXPECT_EQ(VLIBServicectlJobDisable(bad), -1);
    }
    // An unknown kind does nothing and says so.
    EXPECT_EQ(VLIBServicectlStart("broken", 2), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    // One command in the whole test shows that the unknown job, the bad names and the unknown kind
    // were refused before anything was started.
    EXPECT_EQ(init.actions(), Strings{"start broken"});
    // Disabling a job writes under this folder, so its absence shows that no bad name got as far
    // as a file.
    EXPECT_FALSE(exists("/etc/init"));
}

// Only the first line of the tool is read: one that keeps printing after it
// ends on its next write instead of holding the caller up.
TEST(InitJob, StatusAndReloadReadOnlyTheFirstLine) {
    // The loop never ends by itself. Once the caller closes its end of the pipe, the next echo
    // fails on the broken pipe and the script dies, so the calls below can return.
    install_fake("/sbin/initctl",
                 "case \"$1\" in status) echo \"$2 start/running, process 7\";; *) echo 'initctl: Not running';; esac; "
                 "while :; do echo more; done");
    // Both start at -1, so the values checked below must come from the parsed line.
    int goal = -1, state = -1;
    ASSERT_EQ(VLIBServicectlStatus("j", &goal, &state), 0);
    EXPECT_EQ(goal, VLIB_INITJOB_GOAL_START);
    EXPECT_EQ(state, VLIB_INITJOB_RUNNING);
    // The answer that the job is not running counts as a finished reload, so the result is 0.
    EXPECT_EQ(VLIBServicectlJobReload("j"), 0);
}

// Status is checked before the tool is asked to reload: a job whose goal is stop is refused
// without a command. With goal start the command is sent, and a job that is merely not up yet
// counts as done, while another answer is a failure.
TEST(InitJob, ReloadAnswers) {
    struct Case {
        const char *name;
        const char *state;
        const char *answer;
        int result;
        int code;
        Strings actions;
    };
    const Case cases[] = {
        {"running job reloads", "start/running", nullptr, 0, 0, {"reload j"}},
        {"not running counts as done", "start/spawned", nullptr, 0, 0, {"reload j"}},
        {"other failure", "start/running", "initctl: Job is broken\n", -1, VELMERR_SERVICE_SCRIPT, {"reload j"}},
        {"stopped job is refused", "stop/waiting", nullptr, -1, VELMERR_SERVICE_RELOAD, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeInit init;
        init.set("j", c.state);
        // An answer file set by an earlier case stays on disk, so it is removed before a case that
        // wants the tool's normal reply.
        remove_path("/run/initctl/j.reload-answer");
        if (c.answer) init.mark("j", "reload-answer", c.answer);
        remove_path(init.tool.log);
        EXPECT_EQ(VLIBServicectlReload("j", VLIB_INITJOB_UPSTART), c.result);
        if (c.result < 0) { EXPECT_EQ(VLIBCErrGet(), c.code); }
        EXPECT_EQ(init.actions(), c.actions);
    }
}

// Stopping a job also disables it by an override file holding manual, and starting it removes that
// file, so the choice outlasts the running process.
TEST(InitJob, OverrideFileFollowsStartAndStop) {
    FakeInit init;
    make_dir("/etc/init");
    init.set("j", "start/running");
    ASSERT_EQ(VLIBServicectlStop("j", VLIB_INITJOB_UPSTART), 0);
    EXPECT_EQ(read_file("/etc/init/j.override"), "manual\n");
    // Disabling again leaves whatever is there.
    write_file("/etc/init/j.override", "manual # by hand\n", 0600);
    EXPECT_EQ(VLIBServicectlJobDisable("j"), 0);
    EXPECT_EQ(read_file("/etc/init/j.override"), "manual # by hand\n");
    ASSERT_EQ(VLIBServicectlStart("j", VLIB_INITJOB_UPSTART), 0);
    EXPECT_FALSE(exists("/etc/init/j.override"));
    // Enabling a job that has no override file is no error.
    EXPECT_EQ(VLIBServicectlJobEnable("j"), 0);
    EXPECT_EQ(init.state("j"), "start/running");
    // A restart stops, starts and leaves the job enabled.
    write_file("/etc/init/j.override", "manual\n");
    ASSERT_EQ(VLIBServicectlRestart("j", VLIB_INITJOB_UPSTART), 0);
    // The log covers the whole test: one stop, one start, then the pair sent by the restart. The
    // direct calls to enable and disable sent nothing to the tool.
    EXPECT_EQ(init.actions(), (Strings{"stop j", "start j", "stop j", "start j"}));
    EXPECT_FALSE(exists("/etc/init/j.override"));
}

// Each call runs the script once, with no status check before a start or stop, and a restart
// passes the single argument restart where an upstart job gets stop and start. A missing script
// fails and leaves no entry in the log.
TEST(InitJob, SysvScriptsRunWithTheirArgument) {
    install_sysv("s");
    install_sysv("bad", false, "reload");
    EXPECT_EQ(VLIBServicectlIsJobRunning("s", VLIB_INITJOB_SYSV), 0);
    EXPECT_EQ(VLIBServicectlStart("s", VLIB_INITJOB_SYSV), 0);
    EXPECT_EQ(VLIBServicectlIsJobRunning("s", VLIB_INITJOB_SYSV), 1);
    EXPECT_EQ(VLIBServicectlRestart("s", VLIB_INITJOB_SYSV), 0);
    EXPECT_EQ(VLIBServicectlReload("s", VLIB_INITJOB_SYSV), 0);
    EXPECT_EQ(VLIBServicectlStop("s", VLIB_INITJOB_SYSV), 0);
    EXPECT_EQ(VLIBServicectlReload("bad", VLIB_INITJOB_SYSV), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_SERVICE_SCRIPT);
    EXPECT_EQ(VLIBServicectlStart("missing", VLIB_INITJOB_SYSV), -1);
    EXPECT_EQ(sysv_runs(), (Strings{"s status", "s start", "s status", "s restart", "s reload", "s stop", "bad reload"}));
}

TEST(InitJob, TwoJobsReloadBySignalToThePidFileProcess) {
    struct Case {
        const char *job;
        const char *pid_file;
        int signal;
    };
    for (const Case c : {Case{"httpd-user", "/run/httpd/httpd-user.pid", SIGUSR1},
                         Case{"php-fpm", "/run/php-fpm/php-fpm.pid", SIGUSR2}}) {
        SCOPED_TRACE(c.job);
        // The child stands in for the daemon. It sets no handler, so either signal ends it by
        // default and the parent can read from the wait status which one arrived.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child must not leave this loop, or it would go on running the test as a second
        // process.
        if (child == 0) {
            for (;;) pause();
        }
        write_file(c.pid_file, std::to_string(child) + "\n");
        FakeInit init;
        EXPECT_EQ(VLIBServicectlReload(c.job, VLIB_INITJOB_UPSTART), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), c.signal);
        // These two jobs bypass the tool entirely; not even their status is read.
        EXPECT_TRUE(init.tool.calls().empty());
    }
}

namespace {

// Owns the list and frees it at the end of the scope. Calls that may grow the list get the address
// of p, so the destructor frees whatever list p points to by then; a copy would free the same list
// twice.
struct List {
    VLIBCSzList *p = VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE);
    List(const Strings &items = {}) {
        for (const auto &s : items) VLIBCSzListPush(&p, s.c_str());
    }
    ~List() { VLIBCSzListFree(p); }
    Strings items() const {
        Strings out;
        for (int i = 0; i < p->nItem; ++i) out.emplace_back(VLIBCSzListGet(p, i));
        return out;
    }
};

}  // namespace

// A stop acts on a job according to who else uses it: own has no other enabled user and is
// stopped, shared is kept untouched, and fresh is kept but restarted because it is listed as
// brand-new.
TEST(InitJobService, StopKeepsJobsOtherEnabledServicesUse) {
    FakeInit init;
    make_dir("/etc/init");
    write_global({"fresh"}, {});
    // "shared" and "fresh" are used by "other" too; "own" only by "svc";
    // "idle" lists "own" but is disabled.
    write_service({.name = "svc", .auto_start = "no", .upstart = {"own", "shared", "fresh"}});
    write_service({.name = "other", .upstart = {"shared", "fresh"}});
    write_service({.name = "idle", .auto_start = "no", .upstart = {"own"}});
    for (const char *job : {"own", "shared", "fresh"}) init.set(job, "start/running");

    // Disabled services do not count. Of the two services naming shared only other is enabled,
    // which gives 1; both services naming own are disabled, which gives 0.
    ASSERT_EQ(VLIBServiceInitjobReferenceCount("shared", 4), 1);
    ASSERT_EQ(VLIBServiceInitjobReferenceCount("own", 4), 0);
    ASSERT_EQ(VLIBServiceInitjobAction("svc", VLIB_SERVICE_ACTION_STOP), 0);
    // The job nobody else needs is stopped first, then the brand-new one is stopped and started.
    // No command goes to shared.
    EXPECT_EQ(init.actions(), (Strings{"stop own", "stop fresh", "start fresh"}));
    EXPECT_EQ(init.state("shared"), "start/running");
    EXPECT_EQ(init.state("own"), "stop/waiting");
    EXPECT_TRUE(sysv_runs().empty());

    // A service whose run key cannot be read might use the job: kept.
    write_service({.name = "odd", .auto_start = "maybe", .upstart = {"x"}});
    init.set("own", "start/running");
    remove_path(init.tool.log);
    // The odd service lists only x, yet the count for own fails as well: one unreadable run key
    // makes the answer unknown for a job that service does not even name.
    EXPECT_EQ(VLIBServiceInitjobReferenceCount("own", 4), -1);
    ASSERT_EQ(VLIBServiceInitjobAction("svc", VLIB_SERVICE_ACTION_PAUSE), 0);
    EXPECT_EQ(init.state("own"), "start/running");
    EXPECT_TRUE(syslog_contains("cannot tell whether job [own] is in use, kept"));
}

// The same rule for scripts, where being brand-new matters only if another enabled service still
// uses the script.
TEST(InitJobService, StopRestartsTheKeptBrandNewScripts) {
    FakeInit init;
    make_dir("/etc/init");
    write_global({"sfresh", "sother"}, {});
    // "sfresh" is brand-new and used by "other" too: kept, and restarted;
    // "sother" is brand-new but used by no one else: stopped only.
    write_service({.name = "svc", .auto_start = "no", .upstart = {"job"}, .sysv = {"sown", "sfresh", "sother"}});
    write_service({.name = "other", .upstart = {"otherjob"}, .sysv = {"sfresh"}});
    init.set("job", "start/running");
    // The scripts begin as running, so each stop and restart acts on a service that is up.
    for (const char *script : {"sown", "sfresh", "sother"}) install_sysv(script, true);

    ASSERT_EQ(VLIBServiceInitjobAction("svc", VLIB_SERVICE_ACTION_STOP), 0);
    EXPECT_EQ(init.actions(), Strings{"stop job"});
    // The plain stops come first in file order, and the kept script follows with one restart run,
    // even though it stands between the other two in the service file.
    EXPECT_EQ(sysv_runs(), (Strings{"sown stop", "sother stop", "sfresh restart"}));
}

// Walks one service through start, reload and restart. In each kind of job the first is brand-new,
// the second plain and the third on the list that replaces a reload by a restart, so the three
// treatments show up in one log.
TEST(InitJobService, StartRestartAndReloadOrder) {
    FakeInit init;
    make_dir("/etc/init");
    write_global({"fresh", "sfresh"}, {"b", "sb"});
    write_service({.name = "svc", .upstart = {"fresh", "a", "b"}, .sysv = {"sfresh", "sa", "sb"}});
    for (const char *job : {"a", "b"}) init.set(job, "stop/waiting");
    init.set("fresh", "start/running");
    for (const char *script : {"sfresh", "sa", "sb"}) install_sysv(script);

    List upstart({"fresh", "a", "b"}), brand_new;
    // The answer 1 says that a brand-new job was found, and the second list receives the matching
    // names.
    EXPECT_EQ(VLIBServiceIsBrandNewStartStopJob(upstart.p, &brand_new.p), 1);
    EXPECT_EQ(brand_new.items(), Strings{"fresh"});

    ASSERT_EQ(VLIBServiceInitjobAction("svc", VLIB_SERVICE_ACTION_START), 0);
    EXPECT_EQ(init.actions(), (Strings{"start a", "start b", "stop fresh", "start fresh"}))
        << "brand-new jobs are restarted after the others started";
    // The brand-new script is passed over in the first round and restarted at the end, though it
    // was not running before. The closing status runs, in file order, are the check that all
    // scripts came up.
    EXPECT_EQ(sysv_runs(), (Strings{"sa start", "sb start", "sfresh restart", "sfresh status", "sa status", "sb status"}));

    // Both logs are cleared so that the next expectations hold the reload's commands alone.
    remove_path(init.tool.log);
    remove_path("/run/sysv.log");
    ASSERT_EQ(VLIBServiceInitjobAction("svc", VLIB_SERVICE_ACTION_RELOAD), 0);
    // Reloaded from the last job to the first; those of the hup-replace
    // list restarted instead.
    EXPECT_EQ(init.actions(), (Strings{"reload a", "reload fresh", "stop b", "start b"}));
    // Here the replaced reload runs stop and then start, not the script's own restart argument.
    // The status check closes a reload just as it closes a start.
    EXPECT_EQ(sysv_runs(), (Strings{"sa reload", "sfresh reload", "sb stop", "sb start", "sfresh status", "sa status",
                                    "sb status"}));

    // A job that does not come up fails the action's status check.
    init.mark("a", "start-steps", "spawned");
    speed_up_sleeps(0);
    EXPECT_EQ(VLIBServiceInitjobAction("svc", VLIB_SERVICE_ACTION_RESTART), -1);
    EXPECT_TRUE(syslog_contains("VLIBServiceCheckStatus failed"));
    // An action number outside the known ones is refused as a bad parameter.
    EXPECT_EQ(VLIBServiceInitjobAction("svc", 5), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}
