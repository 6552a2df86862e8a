// The scheduler and crontab migration steps.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "common/owners.h"
#include "sandbox.h"
#include "velm/core/file.h"
#include "velm/migration.h"
#include "velm/scheduler/task.h"

using namespace velm::test;

namespace {

// Checks the steps that rewrite /etc/crontab, turn old schedules into stored tasks, or reduce the
// NTP configuration. The fixture puts one unrelated job into the crontab, each test adds the old
// lines or files it needs, runs a step, and then compares the resulting file or loads the tasks by
// id. Ids are expected to start at 1 in each test that creates tasks, so the numbers passed to
// load() follow the order in which the old entries are converted.
constexpr char kCrontab[] = "/etc/crontab";
// An unrelated job that the steps must carry over unchanged. The fields are separated by tabs:
// minute, hour, day, month, weekday, user, command.
constexpr char kKeep[] = "0\t3\t*\t*\t*\troot\t/usr/bin/other\n";

using TaskPtr = velm::SchedTaskOwner;

// Returns an owned task. The check is an EXPECT because gtest's ASSERT macros cannot be used in a
// function that returns a value, so after a failed load the caller still gets the allocated task.
TaskPtr load(long id) {
    TaskPtr t(VELMSchedTaskAlloc());
    EXPECT_EQ(VELMSchedTaskLoad(id, t.get()), 0);
    return t;
}

class SchedSteps : public testing::Test {
protected:
    void SetUp() override {
        write_file(kCrontab, kKeep);
        make_dir("/usr/velm/etc");
    }
};

}  // namespace

TEST_F(SchedSteps, CrondConfDropsTheObsoleteJobsOnly) {
    // The first two added lines are the obsolete ones. The third differs from the second just in
    // naming x.html in place of the literal *.html, and must survive: the match is on the exact
    // command, not on its beginning.
    write_file(kCrontab, std::string(kKeep) + "0\t1\t*\t*\t*\troot\t/usr/bin/vacuumdb -a\n" +
                             "0\t2\t*\t*\t*\troot\t/bin/rm -f /var/log/*.html\n" +
                             "0\t4\t*\t*\t*\troot\t/bin/rm -f /var/log/x.html\n");
    EXPECT_EQ(UpdateCrondConf(), 0);
    EXPECT_EQ(read_file(kCrontab), std::string(kKeep) + "0\t4\t*\t*\t*\troot\t/bin/rm -f /var/log/x.html\n");
    struct stat st {};
    ASSERT_EQ(stat(kCrontab, &st), 0);
    // The mask 07777 leaves the permission bits and drops the file type that st_mode also holds.
    // The rewritten crontab must end up as 0644.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(SchedSteps, PoweroffLinesAllPointAtTheCheck) {
    // One poweroff line stands before the unrelated job and one after it. In the expected result
    // both follow it, in their old order, with times and weekdays kept.
    write_file(kCrontab, std::string("0\t22\t*\t*\t1,3\troot\t/sbin/poweroff\n") + kKeep +
                             "30\t23\t*\t*\t*\troot\t/sbin/poweroff\n");
    EXPECT_EQ(UpdatePoweroffSched(), 0);
    EXPECT_EQ(read_file(kCrontab), std::string(kKeep) +
                                       "0\t22\t*\t*\t1,3\troot\t/usr/velm/bin/velm_poweroff_feasible_check\n" +
                                       "30\t23\t*\t*\t*\troot\t/usr/velm/bin/velm_poweroff_feasible_check\n");
    // No /sbin/poweroff line is left by now, and that counts as success too.
    EXPECT_EQ(UpdatePoweroffSched(), 0);
}

TEST_F(SchedSteps, AutoUpdateKeepsItsTimeWithTheNewCommand) {
    write_file(kCrontab, std::string(kKeep) + "15\t4\t*\t*\t*\troot\t/usr/velm/bin/autoupdate.php\n");
    EXPECT_EQ(UpdateAutoUpdateSched(), 0);
    EXPECT_EQ(read_file(kCrontab),
              std::string(kKeep) + "15\t4\t*\t*\t*\troot\t/usr/velm/sbin/velmupgrade --fetch-all\n");
    EXPECT_EQ(UpdateAutoUpdateSched(), 0);
}

TEST_F(SchedSteps, SmartSchedulesBecomeTasks) {
    // Each line holds target, test type, weekday mask in hex and hour:minute, separated by tabs.
    write_file("/usr/velm/etc/smarttasks.info", "all\tquick\t7f\t3:15\nall\textend\t41\t22:5\nbad;x\tquick\t7f\t1:1\n");
    write_file(kCrontab, std::string(kKeep) + "0\t1\t*\t*\t*\troot\t/usr/velm/bin/smartctl -t short\n");
    ASSERT_EQ(UpdateSmartTaskToSched(), 0);
    EXPECT_FALSE(VLIBCFileIsRegular("/usr/velm/etc/smarttasks.info"));
    EXPECT_EQ(read_file(kCrontab).find("smartctl"), std::string::npos);
    // A mask of 7f sets all seven days and gives a daily task. 41 is binary 1000001, so it gives a
    // weekly one on Sunday and Saturday.
    struct Case {
        long id;
        int type;
        const char *week, *action, *cmd;
        unsigned hour, min;
    } cases[] = {
        {1, VELM_SCHED_TYPE_DAILY, "1111111", "#smart:smart_desc_quick_sel#",
         "/usr/velm/bin/velm_smart_test --type=quick --disk=sel all", 3, 15},
        {2, VELM_SCHED_TYPE_WEEKLY, "1000001", "#smart:smart_desc_extend_sel#",
         "/usr/velm/bin/velm_smart_test --type=extend --disk=sel all", 22, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        TaskPtr t = load(c.id);
        EXPECT_STREQ(t->szName, "Test on all");
        EXPECT_EQ(t->type, c.type);
        EXPECT_STREQ(t->szWeek, c.week);
        // The store drops one pair of enclosing quotes when it reads back.
        EXPECT_STREQ(t->szAction, c.action);
        EXPECT_STREQ(t->szCmd, c.cmd);
        EXPECT_EQ(t->runHour, c.hour);
        EXPECT_EQ(t->runMin, c.min);
        EXPECT_EQ(t->lastWorkHour, c.hour);
        EXPECT_STREQ(t->szApp, "VELM.KWX.TaskScheduler.SMART");
    }
    // The line with shell characters is not turned into a command.
    TaskPtr none(VELMSchedTaskAlloc());
    // Two tasks were made from three lines, so id 3 must not exist.
    EXPECT_EQ(VELMSchedTaskLoad(3, none.get()), -1);
}

// The masks 7f and 41 read the same from both ends and cannot show the bit order; 23 can. It is
// binary 0100011, with bits 0, 1 and 5 set, which gives "1100010" when bit 0 comes first.
TEST_F(SchedSteps, SmartWeekReadsTheMaskFromSundayUp) {
    // Sunday, Monday and Friday: read from the other end it would be Monday,
    // Friday and Saturday.
    write_file("/usr/velm/etc/smarttasks.info", "all\tquick\t23\t3:15\n");
    ASSERT_EQ(UpdateSmartTaskToSched(), 0);
    TaskPtr t = load(1);
    EXPECT_EQ(t->type, VELM_SCHED_TYPE_WEEKLY);
    EXPECT_STREQ(t->szWeek, "1100010");
}

TEST_F(SchedSteps, MissingSmartFileIsNothingToDo) { EXPECT_EQ(UpdateSmartTaskToSched(), 0); }

TEST_F(SchedSteps, BackupLinesBecomeTasksWithTheExactSectionName) {
    // The interpreter turns this back into the argument: my "$set"
    const std::string cmd = "/usr/velm/bin/velmlocalbkp -a \"my \\\"\\$set\\\"\"";
    // Both sections start without a task. Only the first has a crontab line below, so "idle" must
    // still hold -1 at the end.
    write_file("/etc/velmlocalbkp.conf", "[my \"$set\"]\n\tschedule_id=\"-1\"\n[idle]\n\tschedule_id=\"-1\"\n");
    write_file(kCrontab, std::string(kKeep) + "30\t2\t*\t*\t1,3\troot\t" + cmd + "\n");
    EXPECT_EQ(UpdateBackupSchedToTask(), 0);

    char id[16] = "";
    ASSERT_EQ(VLIBCFileGetSectionValue("/etc/velmlocalbkp.conf", "my \"$set\"", "schedule_id", id, sizeof id), 0);
    // The new id is written back into the section, which ties the backup to its task. An ASSERT,
    // since what follows loads task 1.
    ASSERT_STREQ(id, "1");
    TaskPtr t = load(1);
    EXPECT_STREQ(t->szCmd, cmd.c_str());
    EXPECT_STREQ(t->szName, "my \"$set\"");
    EXPECT_STREQ(t->szApp, "VELM.KWX.BackupApp.LocalBackup");
    EXPECT_STREQ(t->szAction, "#tree:leaf_usbbkp#");
    // Crontab weekdays 1,3 become positions 1 and 3, counted from Sunday at 0.
    EXPECT_STREQ(t->szWeek, "0101000");
    EXPECT_EQ(t->type, VELM_SCHED_TYPE_WEEKLY);
    EXPECT_EQ(read_file(kCrontab).find("velmlocalbkp"), std::string::npos);
    ASSERT_EQ(VLIBCFileGetSectionValue("/etc/velmlocalbkp.conf", "idle", "schedule_id", id, sizeof id), 0);
    EXPECT_STREQ(id, "-1");

    // The command rewrite gives the stored task the same quoted form.
    VELMSchedTaskSetCmd(t.get(), "old");
    // Stores a command that is plainly wrong, so the text found afterwards must come from
    // UpdateBackupSchedCmd.
    ASSERT_EQ(VELMSchedTaskSave(t.get()), 0);
    EXPECT_EQ(UpdateBackupSchedCmd(), 0);
    EXPECT_STREQ(load(1)->szCmd, cmd.c_str());
}

TEST_F(SchedSteps, NtpConfKeepsOnePreferredServer) {
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"driftfile /x\nserver a.pool\nserver b.pool prefer\nfudge 1\n", "server b.pool prefer\n"},
        {"# server c\nserver a.pool\nserver b.pool\nlogfile /l\n", "# server c\nserver a.pool prefer\n"},
        {"restrict default\nincludefile /etc/ntp.conf.pool\n", "restrict default\nserver 127.127.1.0 prefer\n"},
        // Written on another system: the kept line loses its CR.
        {"driftfile /x\r\nserver a.pool\r\nserver b.pool prefer\r\nrestrict x\r\n",
         "restrict x\r\nserver b.pool prefer\n"},
        {"server c.pool\r\nserver d.pool\r\n", "server c.pool prefer\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        write_file("/etc/ntp.conf", c.in);
        // Written again for each case, so the last run has a pool file to remove. Its "server p"
        // must not turn up in the result.
        write_file("/etc/ntp.conf.pool", "server p\n");
        EXPECT_EQ(UpdateNtpConf(), 0);
        EXPECT_EQ(read_file("/etc/ntp.conf"), c.out);
    }
    EXPECT_FALSE(VLIBCFileIsRegular("/etc/ntp.conf.pool"));
}

// A preferred line that cannot be written (a CR inside it) or read (too
// long for its buffer): the servers stay, the whole file as it was, and the
// step fails.
TEST_F(SchedSteps, NtpConfKeepsItsServersWhenTheLineCannotBeWritten) {
    const std::string cases[] = {
        "driftfile /x\nserver a.pool\nserver b\rc.pool prefer\nfudge 1\n",
        "logfile /l\nserver " + std::string(130, 'n') + " prefer\nserver a.pool\n",
    };
    for (const std::string &conf : cases) {
        SCOPED_TRACE(conf);
        // The mode 0640 differs from the 0644 common for such files, so a replacement made with
        // default permissions would show in the check below.
        write_file("/etc/ntp.conf", conf, 0640);
        EXPECT_EQ(UpdateNtpConf(), -1);
        EXPECT_EQ(read_file("/etc/ntp.conf"), conf);
        struct stat st {};
        ASSERT_EQ(stat("/etc/ntp.conf", &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
}
