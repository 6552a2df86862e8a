/*
 * Checks which watcher programs VELMShareT7kWatchedShareUpdate runs when a shared folder's record
 * changes, and how the file-index flag is found from a path. The watcher tests write the feature
 * setting, install recording fakes for the three programs, then pass a from/to pair of records and
 * compare the recorded arguments. The last test stores real records instead, because its lookup
 * gets only a path and has to find the share that holds it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sandbox.h"
#include "share_test_util.h"
#include "velm/accounts/share.h"
#include "velm/core/error.h"

using namespace velm::test::shares;
using velm::test::FakeProgram;
using velm::test::install_fake;
using velm::test::make_dir;
using velm::test::write_file;

namespace {

using Calls = std::vector<std::vector<std::string>>;

// Must exist before the first update call, since creating it installs the fakes. The remover exits
// with 3, so the moved case also shows that a failing remover does not keep the adder from
// running.
struct Watchers {
    FakeProgram rm = install_fake("/usr/velm/bin/t7k_rmWatchedShare", "exit 3");
    FakeProgram add = install_fake("/usr/velm/bin/t7k_addWatchedShare");
    FakeProgram sync = install_fake("/usr/velm/bin/t7k_syncShareRealtimeTask");
};

TEST(ShareReplication, WatchersFollowMovedSharesAndAutomaticMounts) {
    write_file("/etc.defaults/velminfo.conf", "support_t7k=\"yes\"\n");
    Watchers w;
    struct Case {
        const char *what;
        ShareDef from, to;
        Calls rm, add, sync;
    } cases[] = {
        {"renamed in place",
         {.name = "a", .path = "/volume1/a"},
         {.name = "b b", .path = "/volume1/a"},
         {},
         {},
         {}},
        {"moved",
         {.name = "my docs", .path = "/volume1/my docs"},
         {.name = "my docs", .path = "/volume2/my docs", .status = 0x2},
         {{"/usr/velm/bin/t7k_rmWatchedShare", "my docs", "/volume1/my docs", "0", "0"}},
         {{"/usr/velm/bin/t7k_addWatchedShare", "my docs", "my docs", "/volume2/my docs", "1"}},
         {}},
        {"automatic mount",
         {.name = "e", .path = "/volume1/e", .status = 0x2},
         {.name = "e", .path = "/volume1/e", .status = 0x6},
         {},
         {},
         {{"/usr/velm/bin/t7k_syncShareRealtimeTask", "e"}}},
        {"encrypted without a storage folder",
         {.name = "e", .path = "/volume1/e/", .status = 0x2},
         {.name = "e", .path = "/volume1/e/", .status = 0x2},
         {{"/usr/velm/bin/t7k_rmWatchedShare", "e", "/volume1/e/", "1", "0"}},
         {{"/usr/velm/bin/t7k_addWatchedShare", "e", "e", "/volume1/e/", "1"}},
         {}},
    };
    // calls() returns a fake's whole history, so these mark where the current case begins. After
    // the moved case rm is 1, and the encrypted case is judged on the slice from index 1.
    size_t rm = 0, add = 0, sync = 0;
    for (const Case &c : cases) {
        velm::ShareOwner from = make_share(c.from), to = make_share(c.to);
        // The remover's exit status is logged, not judged.
        EXPECT_EQ(VELMShareT7kWatchedShareUpdate(from.get(), to.get()), 0) << c.what;
        const Calls rm_calls = w.rm.calls(), add_calls = w.add.calls(), sync_calls = w.sync.calls();
        EXPECT_EQ(Calls(rm_calls.begin() + static_cast<long>(rm), rm_calls.end()), c.rm) << c.what;
        EXPECT_EQ(Calls(add_calls.begin() + static_cast<long>(add), add_calls.end()), c.add) << c.what;
        EXPECT_EQ(Calls(sync_calls.begin() + static_cast<long>(sync), sync_calls.end()), c.sync) << c.what;
        rm = rm_calls.size();
        add = add_calls.size();
        sync = sync_calls.size();
    }
    EXPECT_TRUE(velm::test::syslog_contains("get encpath [/volume1/e/] failed."));
    EXPECT_EQ(VELMShareT7kWatchedShareUpdate(nullptr, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

TEST(ShareReplication, NothingRunsWithoutTheFeature) {
    write_file("/etc.defaults/velminfo.conf", "support_t7k=\"no\"\n");
    Watchers w;
    // A move between volumes runs the remover and the adder when the setting is "yes", so silence
    // here comes from the setting.
    velm::ShareOwner from = make_share({.name = "a", .path = "/volume1/a"}), to = make_share({.name = "a", .path = "/volume2/a"});
    EXPECT_EQ(VELMShareT7kWatchedShareUpdate(from.get(), to.get()), 0);
    EXPECT_TRUE(w.rm.calls().empty());
    EXPECT_TRUE(w.add.calls().empty());
}

TEST(ShareReplication, FileIndexOfTheShareHoldingAPath) {
    store({{.name = "idx", .path = "/volume1/idx", .status = 0x40}, {.name = "plain", .path = "/volume1/plain"}});
    EXPECT_EQ(VELMShareIsFileIndexEnabled("/volume1/idx/a/b"), 1);
    EXPECT_EQ(VELMShareIsFileIndexEnabled("/volume1/plain/a"), 0);
    // The text starts with the share's path but names another folder: a match has to end at a path
    // separator.
    EXPECT_EQ(VELMShareIsFileIndexEnabled("/volume1/idxa"), 0);
    EXPECT_EQ(VELMShareIsFileIndexEnabled(nullptr), 0);
}

}  // namespace
