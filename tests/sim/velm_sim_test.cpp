#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

TEST(VelmSim, BadCommandLinesGetTheUsage) {
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{}, {"run"}, {"run", "/tmp"}, {"run", "/tmp", "true"}, {"demo", "x"}, {"other"}}) {
        std::vector<std::string> argv{velm_sim()};
        argv.insert(argv.end(), args.begin(), args.end());
        RunResult result = run(argv);
        EXPECT_EQ(result.status, 2);
        EXPECT_THAT(result.err, HasSubstr("usage: velm-sim run"));
    }
}

TEST(VelmSim, DemoUpdatesTheFlashAndGivesAnAccount) {
    RunResult result = run({velm_sim(), "demo"});
    EXPECT_EQ(result.status, 0) << result.err;
    for (const char *heading :
         {"== installed version (/etc.defaults/VERSION)", "== FIS directory before", "== running: updater (package directory /volume1/@upgrade)",
          "== progress records in order (/tmp/update.progress)", "== message file (/tmp/update.message)",
          "== update log (/var/log/velmupdate.log)", "== syslog", "== FIS directory after"})
        EXPECT_THAT(result.out, HasSubstr(heading));
    // The new zImage needed two more erase blocks: zImage grew and rd.gz moved.
    std::string after = result.out.substr(result.out.find("== FIS directory after"));
    EXPECT_THAT(after, HasSubstr("zImage           base 0xF8040000  size 0x00220000  data 0x0021FF9C"));
    EXPECT_THAT(after, HasSubstr("rd.gz            base 0xF8260000  size 0x00560000  data 0x00550007"));
    EXPECT_THAT(result.out, HasSubstr(" A:100 "));  // the package checks passed
    EXPECT_THAT(result.out, HasSubstr(" P:100 "));
    EXPECT_THAT(result.out, HasSubstr(" C:70 C:100 R:0"));
    // The root file system extracted for the next boot, the images kept for migration.
    std::string volume = after.substr(after.find("== data volume after"));
    EXPECT_THAT(volume, HasSubstr("  VelmUpgrade.tar  25 bytes\n"));
    EXPECT_THAT(volume, HasSubstr("  VelmUpgradePackages/\n"));
    EXPECT_THAT(after.substr(after.find("== system image copy")), HasSubstr("\n  zImage  2228124 bytes\n"));
    EXPECT_THAT(result.out, HasSubstr("Congratulation!! The update has been completed!!"));
    EXPECT_THAT(result.out, HasSubstr("== updater exit status 0"));
}
