#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "sandbox.h"

using namespace velm::test;
using testing::HasSubstr;

namespace {

std::string velm_sim() { return build_artifact("sim/velm-sim"); }

}  // namespace

TEST(VelmSim, RunLaysTheTemplateOverAFreshApplianceAndReportsTheCommand) {
    write_file("/tmp/template/etc.defaults/VERSION", "buildnumber=\"3827\"\n", 0600);
    write_file("/tmp/template/initrd/.keep", "");
    RunResult result = run({velm_sim(), "run", "/tmp/template", "--", "/bin/sh", "-c",
                            "stat -c %a /etc.defaults/VERSION; ls -A /initrd; logger -p daemon.err oops; "
                            "echo inner > /etc/marker; exit 4"});
    EXPECT_EQ(result.status, 4) << result.err;
    EXPECT_EQ(result.out, "600\n== syslog\n  <err> oops\n== exit status 4\n");
    // The inner appliance is a sandbox of its own.
    EXPECT_FALSE(exists("/etc/marker"));
    EXPECT_FALSE(syslog_contains("oops"));
}

TEST(VelmSim, SampleApplianceShipsTheToolsTheLibraryRuns) {
    const std::string appliance = build_artifact("sim/appliance");
    RunResult result = run({velm_sim(), "run", appliance, "--", "/bin/sh", "-c",
                            "/bin/ps -Iwww; /bin/get_key_value /etc.defaults/VERSION buildnumber"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, testing::StartsWith("  PID USER       VSZ STAT COMMAND\n"));
    EXPECT_THAT(result.out, HasSubstr(" /bin/ps -Iwww\n"));  // itself, whole command line
    EXPECT_THAT(result.out, HasSubstr("\n3827\n"));
}

TEST(VelmSim, BadCommandLinesNameTheMistakeThenTheUsage) {
    struct Case {
        std::vector<std::string> args;
        const char *first_line;
    } cases[] = {
        {{}, "velm-sim: no subcommand given\n"},
        {{"run"}, "velm-sim: run needs a template folder, then -- and a command\n"},
        {{"run", "/tmp"}, "velm-sim: run: missing -- and a command after the template folder\n"},
        {{"run", "/tmp", "true"}, "velm-sim: run: expected -- after the template folder, found 'true'\n"},
        {{"run", "/tmp", "--"}, "velm-sim: run: no command after --\n"},
        {{"demo", "x"}, "velm-sim: demo takes no arguments but --log <file>\n"},
        {{"demo", "--log"}, "velm-sim: demo takes no arguments but --log <file>\n"},
        {{"other"}, "velm-sim: unknown subcommand 'other'\n"},
        {{"-h", "x"}, "velm-sim: -h takes no arguments\n"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> argv{velm_sim()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunResult result = run(argv);
        EXPECT_EQ(result.status, 2) << c.first_line;
        EXPECT_THAT(result.err, testing::StartsWith(std::string(c.first_line) + "usage: velm-sim run"));
    }
    for (const char *help : {"-h", "--help"}) {
        RunResult result = run({velm_sim(), help});
        EXPECT_EQ(result.status, 0) << help;
        EXPECT_THAT(result.out, testing::StartsWith("usage: velm-sim run <appliance-template-dir> -- <command...>\n"));
        EXPECT_EQ(result.err, "");
    }
}

// What the user gave is named when velm-sim cannot go on: the template
// path, or the command and the reason it could not start.
TEST(VelmSim, FailuresNameWhatTheUserGave) {
    write_file("/tmp/template-file", "not a folder\n");
    write_file("/tmp/template/.keep", "");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *err;
    };
    const Case cases[] = {
        {{"run", "/tmp/template-file", "--", "true"}, 2, "velm-sim: template /tmp/template-file: not a folder\n"},
        {{"run", "/tmp/absent", "--", "true"}, 2, "velm-sim: template /tmp/absent: No such file or directory\n"},
        {{"run", "/tmp/template", "--", "/bin/absent", "x"}, 127,
         "velm-sim: cannot run /bin/absent: No such file or directory\n"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> argv{velm_sim()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunResult result = run(argv);
        EXPECT_EQ(result.status, c.status) << c.args[1];
        EXPECT_EQ(result.err, c.err);
    }
}

// An updater run through velm-sim says what its result code means, from
// the same table as the demo's summary.
TEST(VelmSim, RunOfTheUpdaterNamesItsResult) {
    const std::string appliance = build_artifact("sim/appliance");
    // Started from the build tree, the updater's package folder has no VERSION.
    RunResult result = run({velm_sim(), "run", appliance, "--", "/.sandbox/build/sim/updater-demo"});
    EXPECT_EQ(result.status, 7) << result.err;
    EXPECT_THAT(result.out,
                HasSubstr("\n== exit status 7 (the package's VERSION file is missing, unusable or lacks a key)\n"));
}

TEST(VelmSim, RunPassesTheCommandsOutputOnAsItComesInOrder) {
    write_file("/tmp/template/.keep", "");
    RunResult result = run({"/bin/sh", "-c", velm_sim() +
                                                 " run /tmp/template -- /bin/sh -c 'echo one; echo two >&2; echo three'"
                                                 " 2>&1"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "one\ntwo\nthree\n== syslog\n== exit status 0\n");
}

// A scenario's verdict is the last line velm-sim prints, after the syslog
// and the exit status, however it was written; one that more lines follow
// stays where it was.
TEST(VelmSim, RunPrintsTheScenariosVerdictLast) {
    write_file("/tmp/template/.keep", "");
    struct Case {
        const char *script;
        int status;
        const char *out;
    };
    const Case cases[] = {
        {"echo step; logger -p daemon.err done; echo '== scenario passed'", 0,
         "step\n== syslog\n  <err> done\n== exit status 0\n== scenario passed\n"},
        {"echo '== scenario FAILED (status 3, in the step above)' >&2; exit 3", 3,
         "== syslog\n== exit status 3\n== scenario FAILED (status 3, in the step above)\n"},
        {"echo '== scenario of two steps'; echo step", 0, "== scenario of two steps\nstep\n== syslog\n== exit status 0\n"},
        {"printf '== scenario passed'", 0, "== syslog\n== exit status 0\n== scenario passed\n"},
    };
    for (const Case &c : cases) {
        RunResult result = run({velm_sim(), "run", "/tmp/template", "--", "/bin/sh", "-c", c.script});
        EXPECT_EQ(result.status, c.status) << c.script;
        EXPECT_EQ(result.out, c.out) << c.script;
    }
}

TEST(VelmSim, DemoUpdatesTheFlashAndGivesAnAccount) {
    RunResult result = run({velm_sim(), "demo"});
    EXPECT_EQ(result.status, 0) << result.err;
    for (const char *heading :
         {"== installed version (/etc.defaults/VERSION)", "== FIS directory before", "== running: updater (package directory /volume1/@upgrade)",
          "== progress records in order (/tmp/update.progress)", "== message file (/tmp/update.message)",
          "== update log (/var/log/velmupdate.log)", "== syslog", "== summary"})
        EXPECT_THAT(result.out, HasSubstr(heading));
    EXPECT_THAT(result.out, HasSubstr(" A:100 "));  // the package checks passed
    EXPECT_THAT(result.out, HasSubstr(" P:100 "));
    EXPECT_THAT(result.out, HasSubstr(" C:70 C:100 R:0"));
    // The demo's mount table took effect: the package check found the volume.
    EXPECT_THAT(result.out, HasSubstr("[CheckPackageSize] Find [1] internal volume"));
    // The root file system extracted for the next boot, the images kept for migration.
    std::string volume = result.out.substr(result.out.find("== data volume after"));
    EXPECT_THAT(volume, HasSubstr("  VelmUpgrade.tar  25 bytes\n"));
    EXPECT_THAT(volume, HasSubstr("  VelmUpgradePackages/\n"));
    EXPECT_THAT(volume.substr(volume.find("== system image copy")), HasSubstr("\n  zImage  2228124 bytes\n"));
    EXPECT_THAT(result.out, HasSubstr("Congratulation!! The update has been completed!!"));

    // The built steps converted the sample's old configuration.
    EXPECT_THAT(result.out, HasSubstr("== configuration after the migration (/etc/httpd/sites-enabled-user/blog.conf)\n"
                                      "  <VirtualHost *:80>\n      ServerName blog.example.lan\n"
                                      "      DocumentRoot \"/volume1/web/blog\"\n"
                                      "  #    php_value upload_max_filesize 64M\n"));
    EXPECT_THAT(result.out, testing::Not(HasSubstr("vacuumdb")));

    std::string summary = result.out.substr(result.out.find("== summary"));
    EXPECT_THAT(summary, HasSubstr("  result: 0 (success)\n"));
    EXPECT_THAT(summary, HasSubstr("    C  passed     payload placement, image copy and configuration migration\n"
                                   "    R  reached    done\n"));
    // The new zImage needed two more erase blocks: zImage grew and rd.gz moved.
    EXPECT_THAT(summary, HasSubstr("  zImage           0xF8040000 0x00200000 0x001D3000   "
                                   "0xF8040000 0x00220000 0x0021FF9C   grew by 2 blocks, new image\n"));
    EXPECT_THAT(summary, HasSubstr("  rd.gz            0xF8240000 0x00580000 0x004F1000   "
                                   "0xF8260000 0x00560000 0x00550007   shrank by 2 blocks, moved, new image\n"));
    EXPECT_THAT(summary, HasSubstr("    /volume1/VelmUpgrade.tar\n"));
    // The old appliance holds what the built steps convert: none of them fails,
    // and from its build every versioned row runs.
    EXPECT_THAT(summary, HasSubstr("    failed             0\n"));
    // Every step that logged a failure line is named apart, with its lines;
    // the alternative-port step converts the sample's sites without one.
    std::string logged = summary.substr(summary.find("    failed "));
    logged = logged.substr(0, logged.find("    not built yet"));
    EXPECT_THAT(logged, testing::Not(HasSubstr("UpdateApacheAltPortConf")));
    EXPECT_THAT(summary.substr(0, summary.find("    failed ")), HasSubstr("UpdateApacheAltPortConf"));
    EXPECT_THAT(summary, HasSubstr("    skipped            0 (for builds before 2100)\n"));
    EXPECT_THAT(summary, testing::EndsWith("== updater exit status 0 (success)\n"));
}

// With a log, the console holds the summary and ends with the verdict; the
// whole account is in the file, named before the verdict.
TEST(VelmSim, DemoWithALogPrintsTheSummaryAndTheVerdictLast) {
    RunResult result = run({velm_sim(), "demo", "--log", "/tmp/demo.log"});
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string log = read_file("/tmp/demo.log");
    for (const char *heading : {"== FIS directory before", "== syslog", "== update log (/var/log/velmupdate.log)"}) {
        EXPECT_THAT(log, HasSubstr(heading));
        EXPECT_THAT(result.out, testing::Not(HasSubstr(heading)));
    }
    EXPECT_THAT(log, HasSubstr("Congratulation!! The update has been completed!!"));
    EXPECT_THAT(result.out, testing::StartsWith("velm-sim demo: an ordinary update of the sample appliance "
                                                "(the whole account goes to /tmp/demo.log)\n"));
    EXPECT_THAT(result.out, HasSubstr("\n== summary\n  result: 0 (success)\n"));
    EXPECT_THAT(result.out, testing::EndsWith("\n== the whole account (sections, the updater's output, syslog): "
                                              "/tmp/demo.log\n== updater exit status 0 (success)\n"));
    EXPECT_LT(std::count(result.out.begin(), result.out.end(), '\n'), 80);
}
