#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "local_user.h"
#include "processes.h"
#include "sandbox.h"
#include "scheduler/task_internal.h"
#include "string_blocks.h"
#include "velm/core/error.h"
#include "velm/core/strhash.h"
#include "velm/scheduler.h"

using velm::test::read_file;
using velm::test::write_file;

namespace {

constexpr char kStore[] = "/usr/velm/etc/scheduled_tasks";
constexpr char kWorking[] = "/tmp/scheduled_tasks";

// The keys every stored task needs, with "echo hi" as the command.
std::map<std::string, std::string> required(int id) {
    return {{"id", std::to_string(id)}, {"name", "T" + std::to_string(id)}, {"state", "enabled"},
            {"type", "daily"},          {"run hour", "2"},                   {"run min", "30"},
            {"app", "a"},               {"app name", "A"},                   {"action", "run"},
            {"cmd", "ZWNobyBoaQ=="}};
}

std::string section(int id, const std::map<std::string, std::string> &keys) {
    std::string text = "[" + std::to_string(id) + "]\n";
    for (const auto &[k, v] : keys) text += k + "=" + v + "\n";
    return text;
}

struct Hash : velm::test::StringHash {
    Hash() : StringHash(1024) {}
};

struct Task : velm::SchedTaskOwner {
    Task() : velm::SchedTaskOwner(static_cast<VELM_SCHED_TASK *>(calloc(1, sizeof(VELM_SCHED_TASK)))) {}
};

int from_keys(const std::map<std::string, std::string> &keys, VELM_SCHED_TASK *task) {
    Hash hash;
    for (const auto &[k, v] : keys) VLIBCSzHashSetValue(hash.addr(), k.c_str(), v.c_str());
    return VELMSchedTaskConvertFromHash(task, hash.get());
}

TEST(TaskConvert, DefaultsAndRejectedValues) {
    Task task;
    ASSERT_EQ(from_keys(required(3), task.get()), 0);
    EXPECT_STREQ(task->szWeek, "1111111");
    EXPECT_STREQ(task->szEditDialog, "VELM.KWX.TaskScheduler.EditDialog");
    EXPECT_EQ(task->startYear, 2012u);
    EXPECT_EQ(task->listable, 1);
    EXPECT_EQ(task->canRunTaskSameTime, 0);
    EXPECT_STREQ(task->szCmd, "echo hi");

    const struct {
        const char *key, *value;  // value null: key removed
        int result;
        int code;
    } cases[] = {
        {"state", nullptr, -1, 0},
        {"cmd", nullptr, -1, 0},
        {"owner", "5x", -1, VELMERR_FORMAT},
        {"cmd", "not base64!", -1, VELMERR_FORMAT},
        {"listable", "5x", 0, 0},
        {"week", nullptr, 0, 0},
    };
    for (const auto &c : cases) {
        auto keys = required(3);
        if (c.value) keys[c.key] = c.value; else keys.erase(c.key);
        Task t;
        VLIBCErrSetCode(0);
        EXPECT_EQ(from_keys(keys, t.get()), c.result) << c.key;
        if (c.code) {
            EXPECT_EQ(VLIBCErrGet(), c.code) << c.key;
        }
    }
    auto keys = required(3);
    keys["listable"] = "5x";
    keys["state"] = "sleeping";
    Task t;
    t->state = VELM_SCHED_STATE_NOT_EXISTED;
    ASSERT_EQ(from_keys(keys, t.get()), 0);
    EXPECT_EQ(t->listable, 5);
    EXPECT_EQ(t->state, VELM_SCHED_STATE_NOT_EXISTED);  // unknown names leave the field
}

TEST(TaskConvert, LineBreaksNeverReachTheStore) {
    Task task;
    ASSERT_EQ(from_keys(required(1), task.get()), 0);
    VELMSchedTaskSetName(task.get(), "two\nlines\r");
    VELMSchedTaskSetCmd(task.get(), "echo a\necho b");
    Hash hash;
    ASSERT_EQ(VELMSchedTaskConvertToHash(hash.addr(), task.get()), 0);
    EXPECT_STREQ(VLIBCSzHashGetValue(hash.get(), "name"), "two lines ");
    EXPECT_STREQ(VLIBCSzHashGetValue(hash.get(), "cmd"), "ZWNobyBhCmVjaG8gYg==");
    EXPECT_STREQ(VLIBCSzHashGetValue(hash.get(), "type"), "daily");
    EXPECT_EQ(VLIBCSzHashGetValue(hash.get(), "backend"), nullptr);
    Task back;
    ASSERT_EQ(VELMSchedTaskConvertFromHash(back.get(), hash.get()), 0);
    EXPECT_STREQ(back->szCmd, "echo a\necho b");
}

// A task as the store would hold it, id and command given.
void fill(VELM_SCHED_TASK *task, int id, const std::string &cmd) {
    ASSERT_EQ(from_keys(required(id), task), 0);
    VELMSchedTaskSetCmd(task, cmd.c_str());
}

TEST(TaskStore, WriteReadAndRemove) {
    velm::test::make_dir("/usr/velm/etc");
    Task task;
    const std::string long_cmd(12285, 'c');
    fill(task.get(), 4, long_cmd);
    ASSERT_EQ(velmschedule_conf_set(4, task.get()), 1);
    EXPECT_EQ(read_file(kStore), read_file(kWorking));
    EXPECT_NE(read_file(kStore).find("[4]\n"), std::string::npos);

    Task back;
    ASSERT_EQ(velmschedule_get_by_id(4, back.get()), 1);
    EXPECT_EQ(std::string(back->szCmd), long_cmd);
    EXPECT_EQ(back->backend, -2);
    EXPECT_EQ(back->runHour, 2u);
    EXPECT_NE(std::string(back->szNextTriggerTime).find(" 02:30"), std::string::npos);

    const std::string before = read_file(kStore);
    EXPECT_EQ(velmschedule_conf_set(9, nullptr), 0);  // not stored
    EXPECT_EQ(read_file(kStore), before);
    EXPECT_EQ(velmschedule_conf_set(4, nullptr), 1);
    Task gone;
    EXPECT_EQ(velmschedule_get_by_id(4, gone.get()), 0);
    EXPECT_EQ(gone->state, VELM_SCHED_STATE_NOT_EXISTED);

    // Scratch copies never stay behind.
    DIR *tmp = opendir("/tmp");
    ASSERT_NE(tmp, nullptr);
    while (dirent *e = readdir(tmp)) EXPECT_EQ(std::string(e->d_name).find("scheduled_tasks.tmp"), std::string::npos);
    closedir(tmp);
}

TEST(TaskStore, ListSkipsDamagedSectionsInReverseOrder) {
    auto broken = required(2);
    broken.erase("state");
    write_file(kWorking, section(1, required(1)) + section(2, broken) + section(3, required(3)));
    VELM_SCHED_TASK *head = nullptr;
    ASSERT_EQ(velmschedule_list(&head, nullptr), 2);
    ASSERT_NE(head, nullptr);
    ASSERT_NE(head->pNext, nullptr);
    EXPECT_EQ(head->id, 3);
    EXPECT_EQ(head->pNext->id, 1);
    EXPECT_EQ(head->pNext->backend, -2);
    // A second call appends behind what the list holds; the filter drops tasks.
    ASSERT_EQ(velmschedule_list(&head, [](VELM_SCHED_TASK *t) { return t->id == 1 ? 1 : 0; }), 1);
    EXPECT_EQ(head->pNext->pNext->id, 1);
    VELMSchedTaskListFree(&head);
    EXPECT_TRUE(velm::test::syslog_contains("Init task from hash failed."));
}

TEST(TaskStore, NextIdIsTheLowestFreeFromOne) {
    const struct {
        std::vector<int> stored;
        long expected;
    } cases[] = {
        {{}, 1}, {{2, 3}, 1}, {{1, 3}, 2}, {{1, 2, 5}, 3}, {{3, 1, 2}, 4}, {{0, 1}, 2}, {{-4, 2}, 1},
    };
    for (const auto &c : cases) {
        std::string text;
        for (int id : c.stored) text += section(id, required(id));
        write_file(kWorking, text);
        long id = 0;
        ASSERT_EQ(velmschedule_next_id(&id), 0);
        EXPECT_EQ(id, c.expected) << text;
    }
}

TEST(TaskStore, MissingWorkingCopyKeepsTheStore) {
    write_file(kStore, section(1, required(1)));
    Task task;
    fill(task.get(), 2, "true");
    ASSERT_EQ(velmschedule_conf_set(2, task.get()), 1);
    const std::string store = read_file(kStore);
    EXPECT_NE(store.find("[1]\n"), std::string::npos);
    EXPECT_NE(store.find("[2]\n"), std::string::npos);
    EXPECT_EQ(read_file(kWorking), store);
}

TEST(TaskStore, PlantedLinkAtTheWorkingCopyIsReplaced) {
    velm::test::make_dir("/usr/velm/etc");
    write_file("/etc/victim", "keep\n");
    ASSERT_EQ(symlink("/etc/victim", kWorking), 0);
    Task task;
    fill(task.get(), 1, "true");
    ASSERT_EQ(velmschedule_conf_set(1, task.get()), 1);
    EXPECT_EQ(read_file("/etc/victim"), "keep\n");
    struct stat st;
    ASSERT_EQ(lstat(kWorking, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(read_file(kWorking), read_file(kStore));
}

// The task runner runs the working copy's commands as root: a copy that
// another user owns or may write is never read, but rebuilt from the store;
// so is a second name of another root file (a hard link a user made to it),
// which the rebuild leaves as it was.
TEST(TaskStore, WorkingCopyIsReadOnlyWhenRootAloneMayWriteIt) {
    constexpr char kOther[] = "/tmp/root_file";
    const struct {
        uid_t uid;
        mode_t mode;
        bool store;
        bool trusted;
        bool second_name = false;
    } cases[] = {
        {0, 0644, true, true},     {0, 0600, false, true},  {1000, 0644, true, false},
        {0, 0666, true, false},    {0, 0664, true, false},  {1000, 0600, false, false},
        {0, 0644, true, false, true},
    };
    const auto plant = [&](const auto &c) {
        write_file(kWorking, section(7, required(7)), c.mode, c.uid);
        velm::test::remove_path(kOther);
        if (c.second_name) {
            ASSERT_EQ(link(kWorking, kOther), 0);
        }
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.uid << " " << std::oct << c.mode << (c.store ? " store" : "")
                                        << (c.second_name ? " second name" : ""));
        velm::test::remove_path(kStore);
        velm::test::make_dir("/usr/velm/etc");
        if (c.store) write_file(kStore, section(1, required(1)));
        plant(c);

        Task planted;
        EXPECT_EQ(velmschedule_get_by_id(7, planted.get()), c.trusted ? 1 : 0);
        VELM_SCHED_TASK *list = nullptr;
        EXPECT_EQ(velmschedule_list(&list, nullptr), c.trusted || c.store ? 1 : 0);
        if (list) {
            EXPECT_EQ(list->id, c.trusted ? 7 : 1);
        }
        VELMSchedTaskListFree(&list);
        if (c.trusted) continue;

        struct stat st;
        if (c.store) {
            ASSERT_EQ(lstat(kWorking, &st), 0);
            EXPECT_EQ(st.st_uid, 0u);
            EXPECT_EQ(st.st_mode & 07777, 0644u);
            EXPECT_EQ(read_file(kWorking), read_file(kStore));
        } else {
            EXPECT_NE(lstat(kWorking, &st), 0);
        }
        if (c.second_name) {
            EXPECT_EQ(read_file(kOther), section(7, required(7)));
        }
        // A write starts from the store, never from the planted copy.
        plant(c);
        Task task;
        fill(task.get(), 2, "true");
        ASSERT_EQ(velmschedule_conf_set(2, task.get()), 1);
        EXPECT_EQ(read_file(kStore).find("[7]"), std::string::npos);
        EXPECT_EQ(read_file(kStore).find("[1]") != std::string::npos, c.store);
        EXPECT_EQ(read_file(kWorking), read_file(kStore));
        if (c.second_name) {
            EXPECT_EQ(read_file(kOther), section(7, required(7)));
        }
    }
    EXPECT_TRUE(velm::test::syslog_contains("Untrusted working copy [/tmp/scheduled_tasks] (owner 1000, mode 0644, 1 names)"));
}

TEST(TaskStore, FailedCopyLeavesBothFiles) {
    write_file(kWorking, section(1, required(1)));
    write_file(kStore, section(1, required(1)));
    const auto cp = velm::test::install_fake("/bin/cp", "exit 1");
    Task task;
    fill(task.get(), 2, "true");
    EXPECT_EQ(velmschedule_conf_set(2, task.get()), -1);
    EXPECT_EQ(read_file(kWorking), section(1, required(1)));
    EXPECT_EQ(read_file(kStore), section(1, required(1)));
    ASSERT_EQ(cp.calls().size(), 1u);
    EXPECT_EQ(cp.calls()[0][1], "-f");
    EXPECT_EQ(cp.calls()[0][2], kWorking);
    EXPECT_TRUE(velm::test::syslog_contains("Copy sched conf failed. [/tmp/scheduled_tasks] -> [/tmp/scheduled_tasks.tmp."));
}

// On a full file system the store, kept across restarts, must stay whole:
// the new store is made beside it and renamed over it only when complete.
// (Written in place, 3109 bytes became 4096 and the last tasks were gone at
// the next boot.)
TEST(TaskStore, FullFileSystemKeepsTheStore) {
    velm::test::make_dir("/usr/velm/etc");
    ASSERT_EQ(mount("tmpfs", "/usr/velm/etc", "tmpfs", 0, "size=12k"), 0);
    std::string old;
    for (int id = 1; old.size() < 3000; ++id) old += section(id, required(id));
    ASSERT_LT(old.size(), 4096u);
    write_file(kStore, old, 0600);
    write_file(kWorking, old);
    write_file("/usr/velm/etc/filler", std::string(8192, 'f'));  // every block left

    Task task;
    fill(task.get(), 99, std::string(1500, 'c'));
    EXPECT_EQ(velmschedule_conf_set(99, task.get()), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_WRITE);
    EXPECT_EQ(read_file(kStore), old);
    EXPECT_EQ(read_file(kWorking), old);
    EXPECT_EQ(velm::test::dir_entries("/usr/velm/etc"), (std::set<std::string>{"filler", "scheduled_tasks"}));
    EXPECT_TRUE(velm::test::syslog_contains("Copy sched conf failed. [/tmp/scheduled_tasks.tmp."));

    // With room again the write goes through, and the store keeps its mode.
    ASSERT_EQ(unlink("/usr/velm/etc/filler"), 0);
    ASSERT_EQ(velmschedule_conf_set(99, task.get()), 1);
    EXPECT_EQ(read_file(kStore).substr(0, old.size()), old);
    EXPECT_NE(read_file(kStore).find("[99]\n"), std::string::npos);
    EXPECT_EQ(read_file(kWorking), read_file(kStore));
    struct stat st {};
    ASSERT_EQ(stat(kStore, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    umount("/usr/velm/etc");
}

// A new task takes its id from the stored tasks, whatever any user put at
// the working copy's name in "/tmp" first: the copy is made again from the
// store and renamed over it (a folder is moved aside, left to its owner),
// so nothing planted there stops task changes or is read as tasks.
TEST(TaskStore, NewTaskNeverTakesTheIdOfAStoredOne) {
    const std::string stored = section(1, required(1)) + section(2, required(2));
    write_file("/etc/target", section(7, required(7)));
    const struct {
        const char *name;
        void (*plant)();
    } cases[] = {
        {"missing", [] {}},
        {"other user's copy", [] { write_file(kWorking, "", 0644, 1000); }},
        {"root's copy others may write", [] { write_file(kWorking, "", 0666); }},
        {"folder", [] {
             velm::test::make_dir(kWorking, 0777);
             write_file(std::string(kWorking) + "/inside", "theirs\n", 0644, 1000);
         }},
        {"FIFO", [] { ASSERT_EQ(mkfifo(kWorking, 0666), 0); }},
        {"link to a root file", [] { ASSERT_EQ(symlink("/etc/target", kWorking), 0); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        velm::test::remove_path(kWorking);
        write_file(kStore, stored);
        write_file("/etc/crontab", "");
        c.plant();
        velm::SchedTaskOwner task(VELMSchedTaskAlloc());
        ASSERT_TRUE(task);
        VELMSchedTaskSetApp(task.get(), "app");
        EXPECT_EQ(VELMSchedTaskSave(task.get()), 0);
        EXPECT_EQ(task->id, 3);
        EXPECT_EQ(read_file(kStore).substr(0, stored.size()), stored);
        EXPECT_NE(read_file(kStore).find("[3]\n"), std::string::npos);
        EXPECT_EQ(read_file(kWorking), read_file(kStore));
        EXPECT_EQ(read_file("/etc/target"), section(7, required(7)));
        for (const std::string &name : velm::test::dir_entries("/tmp")) {
            if (!name.starts_with("scheduled_tasks.aside.")) continue;
            EXPECT_EQ(read_file("/tmp/" + name + "/inside"), "theirs\n");
            velm::test::remove_path("/tmp/" + name);
        }
    }
}

// A damaged section that the listing skips still holds its id: creating a
// task never overwrites it, nor is refused for good because of it. The new
// task gets an id no section holds; the damaged one stays byte for byte.
TEST(TaskStore, CreateNeverOverwritesADamagedSection) {
    auto damaged = required(1);
    damaged.erase("state");  // a required key: the listing skips the section
    const std::string stored = section(1, damaged) + section(2, required(2)) + section(4, required(4));
    write_file(kStore, stored);
    write_file(kWorking, stored);
    write_file("/etc/crontab", "");
    VELM_SCHED_TASK *list = nullptr;
    ASSERT_EQ(velmschedule_list(&list, nullptr), 2);
    VELMSchedTaskListFree(&list);
    for (const long expected : {3L, 5L}) {
        velm::SchedTaskOwner task(VELMSchedTaskAlloc());
        ASSERT_TRUE(task);
        VELMSchedTaskSetApp(task.get(), "app");
        ASSERT_EQ(VELMSchedTaskSave(task.get()), 0);
        EXPECT_EQ(task->id, expected);
        EXPECT_EQ(std::string(task->szName), "Task " + std::to_string(expected));
        EXPECT_EQ(read_file(kStore).substr(0, stored.size()), stored);
        EXPECT_EQ(read_file(kWorking), read_file(kStore));
    }
}

// Damaged sections wherever they stand, and sections whose "id" key is not
// their name: every create succeeds, leaves every stored byte as it was and
// hands out an id that neither a section's name nor a listed task holds (two
// tasks with one id would make an edit or a removal reach the wrong one).
TEST(TaskStore, CreateNextToDamagedSectionsTakesAnIdNoneHolds) {
    const auto damaged = [](int id) {
        auto keys = required(id);
        keys.erase("state");
        return section(id, keys);
    };
    const auto named = [](const char *name, int id) {
        std::string text = std::string("[") + name + "]\n";
        for (const auto &[k, v] : required(id)) text += k + "=" + v + "\n";
        return text;
    };
    const struct {
        const char *name;
        std::string stored;
        std::set<long> held;  // ids a section name or a listed task holds
    } cases[] = {
        {"damaged first", damaged(1) + section(2, required(2)) + section(4, required(4)), {1, 2, 4}},
        {"damaged last", section(1, required(1)) + section(2, required(2)) + damaged(3), {1, 2, 3}},
        {"damaged in the middle", section(1, required(1)) + damaged(2) + section(3, required(3)), {1, 2, 3}},
        {"every one damaged", damaged(1) + damaged(2), {1, 2}},
        {"damaged under a padded name", named("2 ", 2).substr(0, 5) + "state=x\n" + section(1, required(1)), {1}},
        {"listed under another section's name", damaged(1) + named("5", 2), {1, 2, 5}},
        {"two listed under other names", damaged(1) + named("5", 2) + named("6", 3), {1, 2, 3, 5, 6}},
    };
    write_file("/etc/crontab", "");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(kStore, c.stored);
        write_file(kWorking, c.stored);
        std::set<long> held = c.held;
        for (int n = 0; n < 2; ++n) {
            velm::SchedTaskOwner task(VELMSchedTaskAlloc());
            ASSERT_TRUE(task);
            VELMSchedTaskSetApp(task.get(), "app");
            ASSERT_EQ(VELMSchedTaskSave(task.get()), 0);
            EXPECT_EQ(held.count(task->id), 0u) << "id " << task->id << " is held already";
            held.insert(task->id);
            EXPECT_EQ(read_file(kStore).substr(0, c.stored.size()), c.stored);
        }
    }
}

// A new task never replaces one stored under its id (a writer that took no
// lock may have stored it since the id was chosen): the write fails and
// changes nothing. An edit replaces its own task.
TEST(TaskStore, NewTaskNeverReplacesAStoredSection) {
    write_file(kStore, section(1, required(1)));
    write_file(kWorking, section(1, required(1)));
    Task task;
    fill(task.get(), 1, "true");
    EXPECT_EQ(velm::scheduler::store_task(1, task.get(), true), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_EXISTS);
    EXPECT_EQ(read_file(kStore), section(1, required(1)));
    EXPECT_EQ(read_file(kWorking), section(1, required(1)));
    EXPECT_EQ(velmschedule_conf_set(1, task.get()), 1);
    EXPECT_NE(read_file(kStore), section(1, required(1)));
}

// A change whose crontab sync fails is taken back: the store and the
// working copy stay as they were, whatever the operation.
TEST(TaskStore, FailedSyncLeavesTheStoreAsItWas) {
    const std::string stored = section(1, required(1));
    struct Case {
        const char *name;
        int (*change)();
    } cases[] = {
        {"create", [] {
             velm::SchedTaskOwner task(VELMSchedTaskAlloc());
             return task ? velmschedule_create(task.get()) : -2;
         }},
        {"edit", [] {
             Task task;
             fill(task.get(), 1, "changed");
             return velmschedule_edit(task.get());
         }},
        {"remove", [] { return velmschedule_remove(1); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(kStore, stored);
        write_file(kWorking, stored);
        velm::test::remove_path("/etc/crontab");
        velm::test::make_dir("/etc/crontab");  // the sync cannot replace it
        EXPECT_EQ(c.change(), -1);
        EXPECT_EQ(read_file(kStore), stored);
        EXPECT_EQ(read_file(kWorking), stored);
    }
    EXPECT_TRUE(velm::test::syslog_contains("sync crontab failed."));
}

// Processes creating tasks at once: every task reported as saved stays
// saved, each under an id of its own.
TEST(TaskStore, TasksCreatedAtOnceAllStay) {
    write_file("/etc/crontab", "");
    velm::test::make_dir("/usr/velm/etc");
    constexpr int kProcesses = 4, kEach = 6;
    const auto failures = velm::test::in_processes(kProcesses, [](int) {
        int failed = 0;
        for (int i = 0; i < kEach; ++i) {
            velm::SchedTaskOwner task(VELMSchedTaskAlloc());
            if (task) VELMSchedTaskSetApp(task.get(), "app");
            failed += !task || VELMSchedTaskSave(task.get()) != 0;
        }
        return failed;
    });
    EXPECT_EQ(failures, std::vector<int>(kProcesses, 0)) << "every task reported as saved";
    VELM_SCHED_TASK *list = nullptr;
    EXPECT_EQ(velmschedule_list(&list, nullptr), kProcesses * kEach);
    std::set<int> ids;
    for (const VELM_SCHED_TASK *t = list; t; t = t->pNext) ids.insert(t->id);
    VELMSchedTaskListFree(&list);
    EXPECT_EQ(ids.size(), static_cast<size_t>(kProcesses * kEach));
    const std::string crontab = read_file("/etc/crontab");
    for (int id : ids) EXPECT_NE(crontab.find("--run id=" + std::to_string(id) + "\n"), std::string::npos) << id;
}

}  // namespace

// flock needs only an open file: a scheduler lock file another user could
// open would let that user hold every task write up. It is made as the named
// locks' files are, root's alone, and tightened when found looser.
TEST(TaskStore, SchedulerLockFileIsRootsAlone) {
    constexpr char kLock[] = "/tmp/lock/lock_sched";
    write_file("/etc/crontab", "");
    velm::test::make_dir("/usr/velm/etc");
    for (const bool made_loose : {false, true}) {
        SCOPED_TRACE(made_loose ? "a lock file made 0644 before" : "lock file made now");
        velm::test::remove_path("/tmp/lock");
        if (made_loose) write_file(kLock, "", 0644);
        velm::SchedTaskOwner task(VELMSchedTaskAlloc());
        ASSERT_TRUE(task);
        VELMSchedTaskSetApp(task.get(), "app");
        ASSERT_EQ(VELMSchedTaskSave(task.get()), 0);
        struct stat st {};
        ASSERT_EQ(lstat(kLock, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_FALSE(velm::test::as_user(velm::test::kLocalUser, [&] {
            const int fd = open(kLock, O_RDONLY | O_CLOEXEC);
            return fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
        }));
    }
}
