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

TEST(VelmSim, DemoRunsTheUpdaterAndGivesAnAccount) {
    RunResult result = run({velm_sim(), "demo"});
    EXPECT_EQ(result.status, 0) << result.err;
    for (const char *heading : {"== installed version (/etc.defaults/VERSION)", "== running: updater",
                                "== final progress record (/tmp/update.progress)",
                                "== message file (/tmp/update.message)", "== update log (/var/log/velmupdate.log)",
                                "== syslog", "== updater exit status "})
        EXPECT_THAT(result.out, HasSubstr(heading));
}
