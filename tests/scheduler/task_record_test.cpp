/*
 * Checks the task record's setters and getters, the freeing of a task list, and what plug-in
 * scripts are told about a task change. Most tests start from the zeroed task that new_task()
 * returns, so a field nobody sets reads as 0. The plug-in tests install a fake script first, then
 * take a context through init, run and exit, and finally read the environment the script recorded.
 * Error checks read the library's error code right after the failing call, before another call can
 * change it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/owners.h"
#include "sandbox.h"
#include "velm/core/error.h"
#include "velm/scheduler.h"

namespace {

using TaskPtr = velm::SchedTaskOwner;

TaskPtr new_task() { return TaskPtr(static_cast<VELM_SCHED_TASK *>(calloc(1, sizeof(VELM_SCHED_TASK)))); }

// Exactly 1 counts as yes; 5, 2 and -1 are accepted with return 0 but stored as no.
TEST(TaskSetters, FlagsAndStateStoreOnlyOneAsYes) {
    using Setter = int (*)(VELM_SCHED_TASK *, int);
    using Getter = int (*)(int *, const VELM_SCHED_TASK *);
    const struct {
        Setter set;
        Getter get;
    } pairs[] = {
        {VELMSchedTaskSetListable, VELMSchedTaskGetListable},
        {VELMSchedTaskSetCanEditFromUI, VELMSchedTaskGetCanEditFromUI},
        {VELMSchedTaskSetState, VELMSchedTaskGetState},
    };
    auto task = new_task();
    for (const auto &p : pairs) {
        for (const auto &[value, expected] : {std::pair{1, 1}, {5, 0}, {0, 0}, {-1, 0}, {2, 0}}) {
            ASSERT_EQ(p.set(task.get(), value), 0);
            // A value no getter should return, so a getter that succeeds without writing its
            // output is noticed.
            int got = -7;
            ASSERT_EQ(p.get(&got, task.get()), 0);
            EXPECT_EQ(got, expected) << "value " << value;
        }
    }
    // The fields are read directly here, because a getter that turned a stored 5 into 0 would hide
    // a setter that kept it.
    VELMSchedTaskSetState(task.get(), 2);
    EXPECT_EQ(task->state, VELM_SCHED_STATE_DISABLED);
    VELMSchedTaskSetListable(task.get(), 5);
    EXPECT_EQ(task->listable, 0);
}

// Overlong text is shortened and still reported as success: 5000 characters become 4095, and a
// week of ten digits keeps its first seven. The getter does the same for the caller's buffer, so
// five bytes hold four letters and the terminator.
TEST(TaskSetters, TextsAreCutToTheirField) {
    auto task = new_task();
    const std::string long_name(5000, 'n');
    ASSERT_EQ(VELMSchedTaskSetName(task.get(), long_name.c_str()), 0);
    EXPECT_EQ(std::string(task->szName), long_name.substr(0, 4095));
    ASSERT_EQ(VELMSchedTaskSetWeek(task.get(), "0101010111"), 0);
    EXPECT_STREQ(task->szWeek, "0101010");

    char small[5];
    ASSERT_EQ(VELMSchedTaskGetName(small, sizeof(small), task.get()), 0);
    EXPECT_STREQ(small, "nnnn");
}

// Setters do no range check: hour 99 is kept, and an owner with the top bit set stays unsigned.
// The id -1 is what marks a task as new.
TEST(TaskSetters, NumbersAreKeptUnchanged) {
    auto task = new_task();
    VELMSchedTaskSetHour(task.get(), 99);
    VELMSchedTaskSetOwner(task.get(), 0x80000001u);
    VELMSchedTaskSetID(task.get(), -1);
    int hour = 0, id = 0;
    VELMSchedTaskGetHour(&hour, task.get());
    VELMSchedTaskGetID(&id, task.get());
    EXPECT_EQ(hour, 99);
    EXPECT_EQ(task->owner, 0x80000001u);
    EXPECT_EQ(VELMSchedTaskIsNew(task.get()), 1);
    VELMSchedTaskSetTypeMonthly(task.get());
    EXPECT_EQ(VELMSchedTaskIsTypeMonthly(task.get()), 1);
    EXPECT_EQ(VELMSchedTaskIsTypeDaily(task.get()), 0);
}

TEST(TaskSetters, NullArgumentsFailWithBadParameters) {
    auto task = new_task();
    char buf[8];
    int v;
    // The calls run while this table is being built, so by the time the loop starts only the last
    // one's error code could be left. That is why one call is repeated below after clearing the
    // code.
    const struct {
        const char *what;
        int result;
    } cases[] = {
        {"set on null task", VELMSchedTaskSetName(nullptr, "x")},
        {"null text", VELMSchedTaskSetCmd(task.get(), nullptr)},
        {"null output", VELMSchedTaskGetHour(nullptr, task.get())},
        {"null task to get", VELMSchedTaskGetHour(&v, nullptr)},
        {"zero-sized buffer", VELMSchedTaskGetCmd(buf, 0, task.get())},
    };
    for (const auto &c : cases) EXPECT_EQ(c.result, -1) << c.what;
    VLIBCErrSetCode(0);
    VELMSchedTaskGetCmd(buf, 0, task.get());
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

TEST(TaskListFree, FreesEveryTaskAndClearsTheHead) {
    VELM_SCHED_TASK *head = nullptr;
    for (int i = 0; i < 3; ++i) {
        // Ownership is given up here, leaving the list as the sole holder; otherwise each task
        // would be freed twice.
        VELM_SCHED_TASK *t = new_task().release();
        t->pNext = head;
        head = t;
    }
    VELMSchedTaskListFree(&head);  // LeakSanitizer checks the frees
    EXPECT_EQ(head, nullptr);
    // A head that is already null has to be accepted.
    VELMSchedTaskListFree(&head);
}

// A plug-in script of the task scheduler's category that records its
// environment for the POST stage.
velm::test::FakeProgram install_plugin(const std::string &event) {
    // The event name is also the script's folder, so it must match the name later given to
    // VELMSchedTaskPluginInit. The script answers the version question with 1.0 and exits 0 for
    // any other argument.
    return velm::test::install_fake("/usr/libexec/" + event + "/record",
                                    "case \"$1\" in --sdk-mod-ver) echo 1.0;; *) exit 0;; esac");
}

TEST(TaskPlugin, PassesBothTasksCutTo31Characters) {
    const auto script = install_plugin("task_edit");
    auto old_task = new_task();
    auto new_task_ = new_task();
    old_task->id = 4;
    old_task->backend = -2;
    new_task_->id = 4;
    VELMSchedTaskSetName(new_task_.get(), std::string(40, 'x').c_str());
    VELMSchedTaskSetWeek(new_task_.get(), "0100010");
    // The largest 32-bit unsigned value; formatted as signed it would reach the script as -1.
    new_task_->owner = 4294967295u;
    new_task_->runHour = 23;

    VELM_SCHED_TASK_PLUGIN ctx;
    ASSERT_EQ(VELMSchedTaskPluginInit(&ctx, "task_edit", old_task.get(), new_task_.get()), 0);
    // Set between init and run, as the POST stage hands this value to the script as RESULT.
    ctx.result = -1;
    EXPECT_EQ(VELMSchedTaskPluginRun(VLIB_PLUGIN_ACTION_POST, &ctx), 0);
    EXPECT_EQ(VELMSchedTaskPluginExit(&ctx), 0);

    const auto envs = script.environments();
    ASSERT_EQ(envs.size(), 2u);  // version question, then --post
    const auto &env = envs.back();
    const std::string cut_name(31, 'x');
    const std::pair<const char *, const char *> expected[] = {
        {"RESULT", "-1"},           {"ORG_TASK_ID", "4"},          {"ORG_BACKEND", "-2"},
        {"NEW_NAME", cut_name.c_str()}, {"NEW_WEEK", "0100010"}, {"NEW_OWNER", "4294967295"},
        {"NEW_HOUR", "23"},         {"NEW_STATE", "0"},
    };
    for (const auto &[key, value] : expected) {
        // Stops the test at a missing key, since at() would throw on it.
        ASSERT_TRUE(env.count(key)) << key;
        EXPECT_EQ(env.at(key), value) << key;
    }
}

// The old task is null, as there is none when creating, so no ORG_ variable may appear, not even
// an empty one.
TEST(TaskPlugin, OnlyOneTaskGivesOnlyItsPrefix) {
    const auto script = install_plugin("task_create");
    auto task = new_task();
    VELM_SCHED_TASK_PLUGIN ctx;
    ASSERT_EQ(VELMSchedTaskPluginInit(&ctx, "task_create", nullptr, task.get()), 0);
    EXPECT_EQ(VELMSchedTaskPluginRun(VLIB_PLUGIN_ACTION_PRE, &ctx), 0);
    VELMSchedTaskPluginExit(&ctx);
    const auto env = script.environments().back();
    EXPECT_TRUE(env.count("NEW_TASK_ID"));
    EXPECT_FALSE(env.count("ORG_TASK_ID"));
}

TEST(TaskPlugin, InitNeedsAtLeastOneTask) {
    VELM_SCHED_TASK_PLUGIN ctx;
    EXPECT_EQ(VELMSchedTaskPluginInit(&ctx, "task_edit", nullptr, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    EXPECT_TRUE(velm::test::syslog_contains("Bad parameters"));
    EXPECT_EQ(VELMSchedTaskPluginExit(nullptr), -1);
}

}  // namespace
