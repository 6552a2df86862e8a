/*
 * Runs the share-set event against a script that records its environment, and checks which
 * variables a change from one share to another produces. Each case builds the two shares, fires
 * the event after the change and looks at the newest recorded run. The handle must be initialised
 * before the first action and is released once the cases and the refused share are done.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "sandbox.h"
#include "share_test_util.h"
#include "velm/accounts/share.h"
#include "velm/core/error.h"

using namespace velm::test::shares;
using velm::test::FakeProgram;
using velm::test::install_fake;

namespace {

TEST(SharePlugin, ArgumentsOfTheShareSetEvent) {
    FakeProgram script =
        install_fake("/usr/libexec/share_set/watch", "case \"$1\" in --sdk-mod-ver) echo 2.0;; esac");
    VLIB_PLUGIN *plugin = nullptr;
    ASSERT_EQ(ShareSetPluginInit(&plugin), 0);
    struct Case {
        ShareDef from, to;
        // Bits 0x1 and 0x2 together read as "encrypt", as in 0x3 and 0x7; 0x2 without 0x1, as in
        // 0x6, is "decrypt"; 0x8 is "other". permission is "1" when a user list or one of the bits
        // 0x80, 0x800 and 0x1000 differs: 0x1880 against 0x880 differs in 0x1000.
        const char *from_status, *to_status, *permission;
    } cases[] = {
        {{.name = "a", .path = "/volume1/a"}, {.name = "a", .path = "/volume1/a", .status = 0x100}, "normal", "normal", "0"},
        {{.name = "a", .path = "/volume1/a", .status = 0x3}, {.name = "a", .path = "/volume1/a", .status = 0x6}, "encrypt", "decrypt", "0"},
        {{.name = "a", .path = "/volume1/a", .status = 0x7}, {.name = "a", .path = "/volume1/a", .status = 0x8}, "encrypt", "other", "0"},
        {{.name = "a", .path = "/volume1/a"}, {.name = "a", .path = "/volume1/a", .write = "bob"}, "normal", "normal", "1"},
        {{.name = "a", .path = "/volume1/a"}, {.name = "a", .path = "/volume1/a", .status = 0x80}, "normal", "normal", "1"},
        {{.name = "a", .path = "/volume1/a", .status = 0x880}, {.name = "a", .path = "/volume1/a", .status = 0x80}, "normal", "normal", "1"},
        {{.name = "a", .path = "/volume1/a", .status = 0x1880}, {.name = "a", .path = "/volume1/a", .status = 0x880}, "normal", "normal", "1"},
        {{.name = "a", .path = "/volume1/a", .invalid = "eve"}, {.name = "a", .path = "/volume1/a"}, "normal", "normal", "1"},
        {{.name = "a", .path = "/volume1/a"}, {.name = "a", .path = "/volume1/a", .read = "@staff"}, "normal", "normal", "1"},
        // Neither the comment nor the recycle bin is a permission.
        {{.name = "a", .path = "/volume1/a", .comment = "x"}, {.name = "a", .path = "/volume1/a", .comment = "y", .status = 0x100}, "normal", "normal", "0"},
    };
    size_t seen = 0;
    for (const Case &c : cases) {
        velm::ShareOwner from = make_share(c.from), to = make_share(c.to);
        ASSERT_EQ(ShareSetPluginAction(plugin, VLIB_PLUGIN_ACTION_POST, from.get(), to.get(), -1), 0);
        const auto envs = script.environments();
        // The records pile up over the cases, so without a new one the checks below would read the
        // previous run.
        ASSERT_GT(envs.size(), seen);
        const std::map<std::string, std::string> &env = envs.back();
        seen = envs.size();
        EXPECT_EQ(env.at("ORIGIN_SHARE_STATUS"), c.from_status);
        EXPECT_EQ(env.at("SHARE_STATUS"), c.to_status);
        EXPECT_EQ(env.at("PERMISSION_CHANGE"), c.permission);
        // The result passed to the action arrives as text.
        EXPECT_EQ(env.at("RESULT"), "-1");
        EXPECT_EQ(env.at("SHARE_PATH"), "/volume1/a");
    }
    velm::ShareOwner empty = make_share({.name = "a", .path = "/volume1/a"});
    // Emptied afterwards because a share cannot be allocated without an absolute path.
    empty->szPath[0] = '\0';
    EXPECT_EQ(ShareSetPluginAction(plugin, VLIB_PLUGIN_ACTION_PRE, nullptr, empty.get(), 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    ShareSetPluginExit(plugin);
    // Without a ready handle nothing runs.
    EXPECT_EQ(ShareSetPluginAction(nullptr, VLIB_PLUGIN_ACTION_PRE, nullptr, empty.get(), 0), 0);
}

}  // namespace
