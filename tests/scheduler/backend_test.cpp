/*
 * Checks the ordinary task backend, number -2, from the crontab lines it writes to the way a
 * command's end is reported, along with the general task functions that choose a backend. A
 * crontab line holds just the times and a runner call with the task id; the command stays with the
 * stored task and is looked up by that id. Saves also notify scripts before and after a change.
 * The expected crontab is compared as a whole, so lines of other jobs must come through unchanged
 * and in order.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/owners.h"
#include "sandbox.h"
#include "velm/core/error.h"
#include "velm/scheduler.h"

using velm::test::read_file;
using velm::test::syslog_contains;
using velm::test::write_file;

namespace {

constexpr char kCrontab[] = "/etc/crontab";
// A job that does not belong to the scheduler; no sync, save or removal may change it.
constexpr char kOtherLines[] = "# system lines\n0\t3\t*\t*\t*\troot\t/usr/bin/other\n";

using TaskPtr = velm::SchedTaskOwner;

TaskPtr zeroed() { return TaskPtr(static_cast<VELM_SCHED_TASK *>(calloc(1, sizeof(VELM_SCHED_TASK)))); }

// A task with the runner-relevant fields set; the rest zero.
TaskPtr task(int id, int type, unsigned hour, unsigned min, unsigned repeat = 0, unsigned last = 0,
             const char *week = "1111111", int state = VELM_SCHED_STATE_ENABLED) {
    TaskPtr t = zeroed();
    t->id = id;
    t->type = type;
    t->runHour = hour;
    t->runMin = min;
    t->repeatHour = repeat;
    t->lastWorkHour = last;
    t->state = state;
    VELMSchedTaskSetWeek(t.get(), week);
    return t;
}

// The user and command part of a task's crontab line. It depends on the id alone, so tests add the
// time fields in front.
std::string runner(int id) { return "root\t/tmp/velmschedtask --run id=" + std::to_string(id) + "\n"; }

TEST(BackendRegistry, FillsOnceWithBothBackends) {
    ASSERT_EQ(VELMSchedBackendInit(), 0);
    // A second init must succeed as well, not report the backends as already present.
    EXPECT_EQ(VELMSchedBackendInit(), 0);
    VELM_SCHED_BACKEND b{};
    // A backend's init function checks the name it is called with and refuses that of another
    // backend; a null name is a bad parameter.
    EXPECT_EQ(velmschedule_init("velmautopower", &b), -1);
    EXPECT_TRUE(syslog_contains("backend name is mismatch for velmschedule!! [velmautopower]"));
    EXPECT_EQ(velmautopower_init(nullptr, &b), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

TEST(CrontabSync, ReplacesTheTaskBlockAndKeepsOtherLines) {
    // The line of task 9 lies between foreign lines and has no task in the list below, so it must
    // be removed. Mode 0640 and group 3 differ from common defaults, which shows whether the
    // rewritten file keeps them.
    write_file(kCrontab, std::string(kOtherLines) + "1\t1\t*\t*\t*\t" + runner(9) + "# tail\n", 0640, 0, 3);
    auto daily = task(4, VELM_SCHED_TYPE_DAILY, 2, 30);
    // Starting at 8 with a step of 4 and a last hour of 17 gives 8, 12 and 16, as 20 is too late.
    // The week text counts from Sunday as 0, so "0100010" is 1,5.
    auto weekly = task(5, VELM_SCHED_TYPE_WEEKLY, 8, 0, 4, 17, "0100010");
    auto once = task(6, VELM_SCHED_TYPE_ONCE, 23, 0);
    once->startDay = 24;
    once->startMonth = 12;
    auto monthly = task(7, VELM_SCHED_TYPE_MONTHLY, 1, 5);
    monthly->startDay = 31;
    auto disabled = task(8, VELM_SCHED_TYPE_DAILY, 1, 1, 0, 0, "1111111", VELM_SCHED_STATE_DISABLED);
    // The sync walks the tasks through pNext and writes their lines in that order after the kept
    // ones. The disabled task comes last and leaves no line.
    daily->pNext = weekly.get();
    weekly->pNext = once.get();
    once->pNext = monthly.get();
    monthly->pNext = disabled.get();

    ASSERT_EQ(velmschedule_crontab_sync(daily.get()), 0);
    EXPECT_EQ(read_file(kCrontab), std::string(kOtherLines) + "# tail\n" +
                                       "30\t2\t*\t*\t*\t" + runner(4) +
                                       "0\t8,12,16\t*\t*\t1,5\t" + runner(5) +
                                       "0\t23\t24\t12\t*\t" + runner(6) +
                                       "5\t1\t31\t*\t*\t" + runner(7));
    struct stat st;
    ASSERT_EQ(stat(kCrontab, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_gid, 3u);

    // No task left: the block goes, the rest stays.
    ASSERT_EQ(velmschedule_crontab_sync(nullptr), 0);
    EXPECT_EQ(read_file(kCrontab), std::string(kOtherLines) + "# tail\n");
}

// A crontab whose last line has no line feed: every writer that adds lines
// gives it one first, so no line is glued onto another job's command.
TEST(CrontabSync, LastLineWithoutLineFeedKeepsItsJob) {
    const std::string other = "0 3 * * * root /usr/bin/other";
    const auto daily = task(4, VELM_SCHED_TYPE_DAILY, 2, 30);
    struct Case {
        const char *writer;
        // Lambdas without captures convert to this pointer type, so writers with different
        // signatures fit one table; those that do not work on a task ignore the argument.
        int (*write)(const VELM_SCHED_TASK *);
        const char *added;
    } cases[] = {
        {"task lines", [](const VELM_SCHED_TASK *t) { return velmschedule_crontab_sync(t); },
         "30\t2\t*\t*\t*\troot\t/tmp/velmschedtask --run id=4\n"},
        {"appended schedule", [](const VELM_SCHED_TASK *) {
             VELMSCHEDULE s{0x7f, 23, 0, 23, 0, 0, "/bin/x"};
             return VELMScheduleSet(&s, 1);
         }, "0\t23\t*\t*\t*\troot\t/bin/x\n"},
        {"schedule set in place", [](const VELM_SCHED_TASK *) {
             VELMSCHEDULE s{0x7f, 23, 0, 23, 0, 0, "/bin/x"};
             return VELMScheduleSetNoHup(&s, 0);
         }, "0\t23\t*\t*\t*\troot\t/bin/x\n"},
        {"crontab line", [](const VELM_SCHED_TASK *) { return VELMUpdateCrontab("/bin/y", "1 1 * * * root /bin/y", 0); },
         "1 1 * * * root /bin/y\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.writer);
        write_file(kCrontab, other);
        ASSERT_EQ(c.write(daily.get()), 0);
        // Exactly one line feed is added between the old last line and the new one. An empty line
        // or a joined line would both fail here.
        EXPECT_EQ(read_file(kCrontab), other + "\n" + c.added);
    }
}

// The hour list and the weekday list at their edges: Saturday is day 6, the
// last of the week text; a last hour on the step is one of the runs.
TEST(CrontabSync, WeekdayAndHourListsAtTheirEnds) {
    // With hour 2 and step 3 the seventh step lands on 23, so a last hour of 23 includes it and 22
    // ends the list at 20. A last hour of 4 before a first hour of 9 still leaves the first run. A
    // weekly task lists all seven days by number, while a daily one has a star.
    const struct {
        const char *name;
        int type;
        unsigned hour, repeat, last;
        const char *week;
        const char *fields;  // minute to weekday
    } cases[] = {
        {"weekly with Saturday", VELM_SCHED_TYPE_WEEKLY, 1, 0, 0, "1000001", "15\t1\t*\t*\t0,6\t"},
        {"Saturday only", VELM_SCHED_TYPE_WEEKLY, 1, 0, 0, "0000001", "15\t1\t*\t*\t6\t"},
        {"every day of the week", VELM_SCHED_TYPE_WEEKLY, 1, 0, 0, "1111111", "15\t1\t*\t*\t0,1,2,3,4,5,6\t"},
        {"last hour on the step", VELM_SCHED_TYPE_DAILY, 2, 3, 23, "1111111", "15\t2,5,8,11,14,17,20,23\t*\t*\t*\t"},
        {"last hour off the step", VELM_SCHED_TYPE_DAILY, 2, 3, 22, "1111111", "15\t2,5,8,11,14,17,20\t*\t*\t*\t"},
        {"last hour before the first", VELM_SCHED_TYPE_WEEKLY, 9, 2, 4, "0000011", "15\t9\t*\t*\t5,6\t"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(kCrontab, "");
        auto t = task(3, c.type, c.hour, 15, c.repeat, c.last, c.week);
        ASSERT_EQ(velmschedule_crontab_sync(t.get()), 0);
        EXPECT_EQ(read_file(kCrontab), c.fields + runner(3));
    }
}

// crond would read "root" as the weekday and the runner as the user: a
// weekly task without a day gets no line, the other tasks keep theirs.
TEST(CrontabSync, WeeklyTaskWithoutADayGetsNoLine) {
    write_file(kCrontab, kOtherLines);
    auto none = task(3, VELM_SCHED_TYPE_WEEKLY, 1, 15, 0, 0, "0000000");
    auto empty = task(4, VELM_SCHED_TYPE_WEEKLY, 1, 15, 0, 0, "");
    // A daily task does not use its week text, so having no day marked must not cost it its line.
    auto daily = task(5, VELM_SCHED_TYPE_DAILY, 2, 30, 0, 0, "0000000");
    none->pNext = empty.get();
    empty->pNext = daily.get();
    ASSERT_EQ(velmschedule_crontab_sync(none.get()), 0);
    EXPECT_EQ(read_file(kCrontab), std::string(kOtherLines) + "30\t2\t*\t*\t*\t" + runner(5));
    EXPECT_TRUE(syslog_contains("weekly task [3] has no day, no crontab line"));
}

TEST(CrontabSync, HugeRepeatValuesEndAndStayOneLine) {
    write_file(kCrontab, "");
    // In 32 bits 4294967290 + 4000000000 wraps to 3999999994, which is still below the last hour.
    // A loop that only compared the wrapped sum with the limit would go on adding hours, so the
    // step past the first hour has to end the list.
    auto t = task(3, VELM_SCHED_TYPE_DAILY, 4294967290u, 0, 4000000000u, 4294967295u);
    ASSERT_EQ(velmschedule_crontab_sync(t.get()), 0);
    EXPECT_EQ(read_file(kCrontab), "0\t4294967290\t*\t*\t*\t" + runner(3));
}

TEST(CrontabSync, MissingOrDirectoryCrontabFails) {
    // With no crontab present the sync fails even though there is no task to write; it does not
    // create the file.
    EXPECT_EQ(velmschedule_crontab_sync(nullptr), -1);
    velm::test::make_dir(kCrontab);
    EXPECT_EQ(velmschedule_crontab_sync(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_OPEN);
}

TEST(TaskRun, MapsTheEndOfTheCommand) {
    // A normal end with code 0 gives status 3 and no comment, another exit code gives status 7
    // with the code, and a signal gives status 6 with its number. The return value is 0 in these
    // cases, because it tells whether the run was carried out, not how the command ended.
    const struct {
        const char *cmd;
        int size;
        int status;
        const char *comment;
    } cases[] = {
        {"exit 0", 8, 3, ""},
        {"exit 2", 8, 7, "2"},
        {"kill -9 $$", 8, 6, "9"},
        {"exit 123", 8, 7, "123"},
        {"exit 123", 2, 7, "1"},  // never past the caller's buffer
        {"echo x > /tmp/ran", 8, 3, ""},
    };
    for (const auto &c : cases) {
        auto t = zeroed();
        VELMSchedTaskSetCmd(t.get(), c.cmd);
        int status = -1;
        // The old text shows that the comment is cleared when there is nothing to report. With
        // size 2 there is room for one digit and the terminator, so 123 is cut to "1".
        char comment[8] = "junk";
        ASSERT_EQ(velmschedule_run(t.get(), &status, comment, c.size), 0) << c.cmd;
        EXPECT_EQ(status, c.status) << c.cmd;
        EXPECT_STREQ(comment, c.comment) << c.cmd;
    }
    EXPECT_EQ(read_file("/tmp/ran"), "x\n");
    int status;
    char comment[4];
    auto t = zeroed();

    // No command interpreter to start: status 4, no comment.
    ASSERT_EQ(rename("/usr/bin/sh", "/usr/bin/sh.away"), 0);
    VELMSchedTaskSetCmd(t.get(), "exit 0");
    strcpy(comment, "xx");
    // The result is kept and the shell put back before anything is checked, so that a failed check
    // does not leave the sandbox without a shell.
    const int ran = velmschedule_run(t.get(), &status, comment, sizeof comment);
    ASSERT_EQ(rename("/usr/bin/sh.away", "/usr/bin/sh"), 0);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(status, 4);
    EXPECT_STREQ(comment, "");

    // A size of 0 has no room even for the terminator, so the call is refused with -1 instead of
    // running the command.
    EXPECT_EQ(velmschedule_run(t.get(), &status, comment, 0), -1);
    EXPECT_TRUE(syslog_contains("Invaild Argument (0 < cbComment)"));
}

// The task operations end to end through the ordinary backend.
class TaskStoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(kCrontab, kOtherLines);
        velm::test::make_dir("/usr/velm/etc");
    }
};

TEST_F(TaskStoreFixture, AllocGivesTheDefaults) {
    TaskPtr t(VELMSchedTaskAlloc());
    ASSERT_TRUE(t);
    // An id of -1 marks a task that is not stored yet; a save then creates it instead of editing.
    EXPECT_EQ(t->id, -1);
    EXPECT_EQ(t->backend, -2);
    EXPECT_STREQ(t->szName, "Task 1");
    EXPECT_EQ(t->state, VELM_SCHED_STATE_ENABLED);
    EXPECT_EQ(t->type, VELM_SCHED_TYPE_DAILY);
    EXPECT_STREQ(t->szWeek, "1111111");
    EXPECT_EQ(t->startYear + t->startMonth + t->startDay + t->runHour + t->runMin, 0u);
    EXPECT_STREQ(t->szEditDialog, "VELM.KWX.TaskScheduler.EditDialog");
    EXPECT_EQ(t->listable, 1);
    EXPECT_EQ(t->canRunTaskSameTime, 0);
    EXPECT_STREQ(t->szCmd, "");
}

TEST_F(TaskStoreFixture, SaveCreatesEditsAndTheCommandNeverReachesTheCrontab) {
    TaskPtr t(VELMSchedTaskAlloc());
    ASSERT_TRUE(t);
    // The line feed would start a line of its own if this text were copied to a crontab, and its
    // second half has the form of a valid entry. It must come back unchanged from the store while
    // the crontab shows only the runner call.
    const char *cmd = "echo a; rm -rf /x\n* * * * * root /tmp/evil";
    VELMSchedTaskSetCmd(t.get(), cmd);
    VELMSchedTaskSetApp(t.get(), "app");
    VELMSchedTaskSetHour(t.get(), 2);
    VELMSchedTaskSetMin(t.get(), 30);
    ASSERT_EQ(VELMSchedTaskSave(t.get()), 0);
    // The first save assigns id 1 and writes it back to the caller's task, which the load below
    // relies on.
    EXPECT_EQ(t->id, 1);
    EXPECT_EQ(read_file(kCrontab), std::string(kOtherLines) + "30\t2\t*\t*\t*\t" + runner(1));

    auto loaded = zeroed();
    ASSERT_EQ(VELMSchedTaskLoad(1, loaded.get()), 0);
    EXPECT_STREQ(loaded->szCmd, cmd);
    EXPECT_EQ(loaded->backend, -2);

    VELMSchedTaskSetHour(loaded.get(), 5);
    ASSERT_EQ(VELMSchedTaskSave(loaded.get()), 0);
    // Saving a loaded task replaces its line under the same id; the 02:30 line must not remain
    // beside the new one.
    EXPECT_EQ(read_file(kCrontab), std::string(kOtherLines) + "30\t5\t*\t*\t*\t" + runner(1));

    // Removal returns the number of tasks removed, so a second call gives 0 and not an error.
    EXPECT_EQ(velmschedule_remove(1), 1);
    EXPECT_EQ(read_file(kCrontab), kOtherLines);
    EXPECT_EQ(velmschedule_remove(1), 0);
}

TEST_F(TaskStoreFixture, EditTellsThePluginsBeforeAndAfter) {
    // The script answers the version query with 1.0 and records each call's arguments and
    // environment for the checks below.
    const auto script = velm::test::install_fake("/usr/libexec/task_edit/record",
                                                 "case \"$1\" in --sdk-mod-ver) echo 1.0;; esac");
    TaskPtr t(VELMSchedTaskAlloc());
    ASSERT_EQ(VELMSchedTaskSave(t.get()), 0);
    VELMSchedTaskSetName(t.get(), "renamed");
    ASSERT_EQ(VELMSchedTaskSave(t.get()), 0);
    const auto calls = script.calls();
    const auto envs = script.environments();
    std::vector<std::string> stages;
    // The first argument after the program name tells the stage; a call without one is kept as an
    // empty text so that positions still match the recorded environments.
    for (const auto &c : calls) stages.push_back(c.size() > 1 ? c[1] : "");
    ASSERT_EQ(stages.back(), "--post");
    // There were two saves but one "--pre" call: the first save was a creation and does not run
    // the edit scripts.
    EXPECT_EQ(std::count(stages.begin(), stages.end(), "--pre"), 1);
    // The last call is the one after the change, and it must know both names, although the stored
    // task already has the new one by then.
    EXPECT_EQ(envs.back().at("ORG_NAME"), "Task 1");
    EXPECT_EQ(envs.back().at("NEW_NAME"), "renamed");
    EXPECT_EQ(envs.back().at("RESULT"), "0");
}

TEST_F(TaskStoreFixture, FailuresOfLoadSaveAndCreate) {
    const auto edit_script = velm::test::install_fake("/usr/libexec/task_edit/record", "echo 1.0");
    const auto create_script = velm::test::install_fake("/usr/libexec/task_create/record",
                                                        "case \"$1\" in --sdk-mod-ver) echo 1.0;; esac");
    auto t = zeroed();
    // The value -1 is the lowest id accepted, as it asks for a default task; -2 is refused before
    // any backend is asked.
    EXPECT_EQ(VELMSchedTaskLoad(-2, t.get()), -1);
    EXPECT_TRUE(syslog_contains("Invaild Argument (-1 <= id)"));

    EXPECT_EQ(VELMSchedTaskLoad(5, t.get()), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_NOT_FOUND);
    EXPECT_TRUE(syslog_contains("No get_by_id backend is found for task [5] "));

    // A save with an id first loads the stored task. That fails here, so the edit scripts are not
    // started, not even for their version.
    t->id = 7;
    t->backend = -2;
    EXPECT_EQ(VELMSchedTaskSave(t.get()), -1);
    EXPECT_TRUE(syslog_contains("get task failed. id:[7]"));
    EXPECT_TRUE(edit_script.calls().empty());

    t->id = 3;
    t->backend = -5;
    // An unknown backend is found out after the create scripts were first called, so they are also
    // told the result: the second of the two recorded calls carries -1 and the id the caller had
    // set.
    EXPECT_EQ(VELMSchedTaskCreate(t.get()), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_NOT_FOUND);
    EXPECT_TRUE(syslog_contains("No create backend (-5) is found for task [3] "));
    const auto envs = create_script.environments();
    ASSERT_EQ(envs.size(), 2u);
    EXPECT_EQ(envs[1].at("RESULT"), "-1");
    EXPECT_EQ(envs[1].at("NEW_TASK_ID"), "3");

    // A default task needs its backend number to be known as well; the -5 left from above names
    // none, so the load fails.
    t->id = -1;
    EXPECT_EQ(VELMSchedTaskLoad(-1, t.get()), -1);
    EXPECT_TRUE(syslog_contains("No get_default backend (-5) is found for task [-1] "));
}

}  // namespace
