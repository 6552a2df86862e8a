/*
 * Follows a plug-in handle from its creation through arguments and actions to its release. Shell
 * scripts installed in event folders answer the version query made by VLIBPluginInit, which keeps
 * the accepted ones in the handle's list; VLIBPluginAction then runs that list with --pre or
 * --post and the handle's arguments as environment. The scripts append to /tmp/order, so its text
 * shows what ran and in what order. Several tests plant an error code first to check that the
 * operations leave the caller's record alone.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "sandbox.h"
#include "velm/core/error.h"
#include "velm/core/lock.h"
#include "velm/services/plugin.h"

namespace {

using velm::test::FakeProgram;
using velm::test::install_fake;

// A plug-in script that reports `version` for "--sdk-mod-ver" and otherwise
// appends "<tag> <argument>" to /tmp/order, then runs `then`.
FakeProgram install_script(const std::string &path, const std::string &version, const std::string &tag = "",
                           const std::string &then = "exit 0") {
    // The version stands inside single quotes in the script and must not contain one. The line is
    // appended before the last command runs, so a script that ends with "exit 3" still leaves its
    // trace.
    return install_fake(path, "case \"$1\" in --sdk-mod-ver) printf '%s\\n' '" + version +
                                  "';; *) echo \"" + tag + " $1\" >> /tmp/order; " + then + ";; esac");
}

// The paths are copied, so the result stays valid after the handle is released. The order is that
// of the handle's list.
std::vector<std::string> scripts_of(const VLIB_PLUGIN *plugin) {
    std::vector<std::string> paths;
    for (int i = 0; i < plugin->pScriptList->nItem; ++i) paths.push_back(VLIBCSzListGet(plugin->pScriptList, i));
    return paths;
}

int count_lines_with(const std::string &text) {
    int n = 0;
    // The comparison adds 1 for a matching line, however often the text occurs in it.
    for (const auto &line : velm::test::syslog_lines()) n += line.text.find(text) != std::string::npos;
    return n;
}

// A caller's own error code, which every operation must leave in place.
constexpr int kCallerCode = VELMERR_LOCK;
void set_caller_code() { VLIBCErrSet(kCallerCode, "caller", 7); }

// The major number must equal that of the category, 2 for share and 1 for the others tried here.
// The minor number may be at most 0, so "1.-3" passes and "1.1" does not. Leading blanks and a
// quote are skipped and text after the number is ignored, but both numbers must be present and fit
// their type.
TEST(PluginInit, AcceptsOnlyScriptsOfTheCategoryVersion) {
    struct Case {
        const char *category;
        const char *line;  // printed for "--sdk-mod-ver"
        bool accepted;
    };
    const Case cases[] = {
        {"net", "1.0", true},
        {"net", " \t\"1.0\"  ", true},
        {"net", "1.0 and more", true},
        {"net", "1.-3", true},
        {"net", "2.0", false},
        {"net", "1.1", false},
        {"net", "1", false},
        {"net", "1.x", false},
        {"net", "x1.0", false},
        {"net", "", false},
        {"net", "99999999999.0", false},
        {"net", "1.99999999999", false},
        {"share", "2.0", true},
        {"share", "2.-1", true},
        {"share", "2.1", false},
        {"share", "1.0", false},
        {"task_scheduler", "1.0", true},
        {"volume", "1.0", true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.category) + " '" + c.line + "'");
        // A new event for each row keeps the scripts of earlier rows out of the folder being read.
        const std::string event = "ev" + std::to_string(++n);
        const std::string script = "/usr/libexec/" + event + "/hook";
        install_script(script, c.line);
        VLIB_PLUGIN *plugin = nullptr;
        ASSERT_EQ(0, VLIBPluginInit(c.category, event.c_str(), &plugin));
        // The handle is ready even when its script was refused. A refused script only shortens the
        // list.
        EXPECT_EQ(1, VLIBPluginIsReady(plugin));
        EXPECT_EQ(c.accepted ? std::vector<std::string>{script} : std::vector<std::string>{}, scripts_of(plugin));
        VLIBPluginExit(plugin);
    }
}

// Only the version line is wanted: a script that goes on printing, ignores
// the closed pipe or lingers never holds the init up.
TEST(PluginInit, ScriptThatKeepsRunningAfterItsVersionLineIsStopped) {
    // Closing the pipe ends only some of these. The second ignores the signal for it, and the
    // third prints nothing and would never notice. With exec, the program takes the place of the
    // shell and keeps its process id.
    const char *const tails[] = {
        "while :; do echo garbage; done",
        "trap '' PIPE; while :; do echo garbage 2>/dev/null; done",
        "exec sleep 100000",
        "exec yes",
    };
    for (const char *tail : tails) {
        SCOPED_TRACE(tail);
        velm::test::remove_path("/usr/libexec/evt");
        install_fake("/usr/libexec/evt/s", std::string("case \"$1\" in --sdk-mod-ver) echo 1.0; ") + tail + ";; esac");
        VLIB_PLUGIN *plugin = nullptr;
        ASSERT_EQ(VLIBPluginInit("net", "evt", &plugin), 0);
        EXPECT_EQ(scripts_of(plugin), std::vector<std::string>{"/usr/libexec/evt/s"});
        VLIBPluginExit(plugin);
    }
}

TEST(PluginInit, ListsOnlyRunnableRegularFilesOfTheEventFolder) {
    install_script("/usr/libexec/share_set/real", "2.0");
    install_script("/usr/libexec/other_event/linked", "2.0");
    // The link leads to a script of another event. It is accepted under the path of the link, not
    // that of its target.
    ASSERT_EQ(0, symlink("/usr/libexec/other_event/linked", "/usr/libexec/share_set/link"));
    velm::test::make_dir("/usr/libexec/share_set/subdir");
    velm::test::write_file("/usr/libexec/share_set/not_runnable", "#!/bin/sh\necho 2.0\n", 0644);
    // The category is no part of the path.
    install_script("/usr/libexec/share/share_set/wrong_level", "2.0");

    VLIB_PLUGIN *plugin = nullptr;
    ASSERT_EQ(0, VLIBPluginInit("share", "share_set", &plugin));
    std::vector<std::string> scripts = scripts_of(plugin);
    // The order in which a directory is read is not fixed, so the list is sorted before it is
    // compared.
    std::sort(scripts.begin(), scripts.end());
    EXPECT_EQ((std::vector<std::string>{"/usr/libexec/share_set/link", "/usr/libexec/share_set/real"}), scripts);
    VLIBPluginExit(plugin);
}

TEST(PluginInit, ScriptNameIsNeverReadByACommandInterpreter) {
    FakeProgram injected = install_fake("/usr/bin/velm_injected");
    // A shell would split this file name at the semicolons and start velm_injected as a command.
    // The fake of that name records whether this happened.
    const std::string script = "/usr/local/libexec/net_change/a;velm_injected;b";
    FakeProgram hook = install_script(script, "1.0");

    VLIB_PLUGIN *plugin = nullptr;
    ASSERT_EQ(0, VLIBPluginInit("net", "net_change", &plugin));
    EXPECT_EQ(std::vector<std::string>{script}, scripts_of(plugin));
    // Exactly one call with two separate arguments shows that the path was passed on whole.
    EXPECT_EQ((std::vector<std::vector<std::string>>{{script, "--sdk-mod-ver"}}), hook.calls());
    EXPECT_TRUE(injected.calls().empty());
    VLIBPluginExit(plugin);
}

TEST(PluginInit, RefusedArgumentsLeaveNoHandleAndNoLog) {
    install_script("/usr/libexec/share_set/hook", "2.0");
    struct Case {
        const char *category;
        bool place;
    };
    // Category names are matched exactly, including case and length. The last row has a good
    // category but nowhere to store the handle.
    const Case cases[] = {{"Share", true}, {"shares", true}, {"", true}, {nullptr, true}, {"share", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.category ? c.category : "(null)");
        set_caller_code();
        // A pointer that is not null shows that a refused call resets it, so a caller cannot go on
        // with an old handle.
        VLIB_PLUGIN *plugin = reinterpret_cast<VLIB_PLUGIN *>(0x1);
        EXPECT_EQ(-1, VLIBPluginInit(c.category, "share_set", c.place ? &plugin : nullptr));
        if (c.place) {
            EXPECT_EQ(nullptr, plugin);
        }
        EXPECT_EQ(kCallerCode, VLIBCErrGet());
    }
    EXPECT_EQ(0, count_lines_with("Plugin"));
}

TEST(PluginInit, BadEventNameIsLoggedAndKeepsTheCallerCode) {
    // 4096 characters are already the length of PATH_MAX on Linux, so no path containing this name
    // can fit.
    const std::string too_long(4096, 'e');
    const char *events[] = {nullptr, too_long.c_str()};
    for (const char *event : events) {
        set_caller_code();
        VLIB_PLUGIN *plugin = nullptr;
        // The category is valid here, so the failure comes from the event name. Unlike a bad
        // category, it is logged.
        EXPECT_EQ(-1, VLIBPluginInit("user", event, &plugin));
        EXPECT_EQ(nullptr, plugin);
        EXPECT_EQ(kCallerCode, VLIBCErrGet());
    }
    EXPECT_EQ(1, count_lines_with("Plugin init Failed (envent (null)) [0x0D00 plugin_init:"));
    EXPECT_EQ(1, count_lines_with("Plugin init Failed (envent eeee"));
}

TEST(PluginAction, RunsSystemScriptsFirstThenPackageScriptsWithTheActionArgument) {
    // The package script is installed first on purpose, so that running the system script first
    // cannot follow from the order of creation.
    install_script("/usr/local/libexec/user_add/pkg", "1.0", "pkg");
    install_script("/usr/libexec/user_add/sys", "1.0", "sys", "exit 3");
    VLIB_PLUGIN *plugin = nullptr;
    ASSERT_EQ(0, VLIBPluginInit("user", "user_add", &plugin));

    set_caller_code();
    EXPECT_EQ(0, VLIBPluginAction(VLIB_PLUGIN_ACTION_PRE, plugin));
    EXPECT_EQ(0, VLIBPluginAction(VLIB_PLUGIN_ACTION_POST, plugin));
    EXPECT_EQ(kCallerCode, VLIBCErrGet());
    // The failing system script stops nothing.
    EXPECT_EQ("sys --pre\npkg --pre\nsys --post\npkg --post\n", velm::test::read_file("/tmp/order"));
    VLIBPluginExit(plugin);
}

TEST(PluginAction, ScriptsSeeOnlyPathAndTheArgumentsAsTheyStand) {
    // The whole environment is compared below, so this variable would show up if the caller's
    // environment were passed on.
    setenv("VELM_CALLER_ONLY", "1", 1);
    FakeProgram hook = install_script("/usr/libexec/share_set/hook", "2.0");
    VLIB_PLUGIN *plugin = nullptr;
    ASSERT_EQ(0, VLIBPluginInit("share", "share_set", &plugin));

    ASSERT_EQ(0, VLIBPluginSetArg(plugin, "SHARE_NAME", "old"));
    // The second value replaces the first. Its space, line break and $() must arrive unchanged,
    // since the value goes into the environment without being read by a shell.
    ASSERT_EQ(0, VLIBPluginSetArg(plugin, "SHARE_NAME", "pub lic\nx;$(y)"));
    ASSERT_EQ(0, VLIBPluginSetArgInt(plugin, "RESULT", -5));
    ASSERT_EQ(0, VLIBPluginAction(VLIB_PLUGIN_ACTION_PRE, plugin));
    // The handle can be used again: changing one argument between actions leaves SHARE_NAME set
    // for the second.
    ASSERT_EQ(0, VLIBPluginSetArgInt(plugin, "RESULT", 0));
    ASSERT_EQ(0, VLIBPluginAction(VLIB_PLUGIN_ACTION_POST, plugin));

    const auto envs = hook.environments();
    ASSERT_EQ(3u, envs.size());  // version query, pre, post
    std::map<std::string, std::string> expected{
        {"PATH", VLIB_PLUGIN_PATH_ENV}, {"SHARE_NAME", "pub lic\nx;$(y)"}, {"RESULT", "-5"}};
    auto without_shell_own = [](std::map<std::string, std::string> env) {
        env.erase("PWD");  // the shell adds its working directory
        return env;
    };
    EXPECT_EQ(expected, without_shell_own(envs[1]));
    expected["RESULT"] = "0";
    EXPECT_EQ(expected, without_shell_own(envs[2]));
    VLIBPluginExit(plugin);
}

TEST(PluginAction, ScriptGoneSinceInitIsLoggedAndSkipped) {
    install_script("/usr/libexec/dirsvs_join/a", "1.0", "a");
    install_script("/usr/libexec/dirsvs_join/b", "1.0", "b");
    VLIB_PLUGIN *plugin = nullptr;
    ASSERT_EQ(0, VLIBPluginInit("dirsvs", "dirsvs_join", &plugin));
    ASSERT_EQ(2, plugin->pScriptList->nItem);
    // Which script comes first depends on the directory, so the test removes whichever heads the
    // list and works out the other from it.
    const std::string gone = VLIBCSzListGet(plugin->pScriptList, 0);
    velm::test::remove_path(gone);

    // A script that cannot be started is logged and passed over, and the action still succeeds.
    EXPECT_EQ(0, VLIBPluginAction(VLIB_PLUGIN_ACTION_POST, plugin));
    EXPECT_EQ(1, count_lines_with("Fail to execute service plugin script (" + gone + " 5) [0x0700"));
    const std::string other = gone == "/usr/libexec/dirsvs_join/a" ? "b" : "a";
    EXPECT_EQ(other + " --post\n", velm::test::read_file("/tmp/order"));
    VLIBPluginExit(plugin);
}

// Missing folders are no error. The handle is ready with an empty list, so callers need no special
// case for events without scripts.
TEST(PluginAction, EventWithoutFoldersRunsNothingAndSucceeds) {
    VLIB_PLUGIN *plugin = nullptr;
    ASSERT_EQ(0, VLIBPluginInit("qrv", "nothing_hooked", &plugin));
    EXPECT_EQ(1, VLIBPluginIsReady(plugin));
    EXPECT_EQ(0, plugin->pScriptList->nItem);
    EXPECT_EQ(0, VLIBPluginAction(VLIB_PLUGIN_ACTION_PRE, plugin));
    EXPECT_EQ(0, VLIBPluginAction(VLIB_PLUGIN_ACTION_POST, plugin));
    VLIBPluginExit(plugin);
}

TEST(PluginAction, RefusesOtherActionsWithOneLogLine) {
    VLIB_PLUGIN *plugin = nullptr;
    ASSERT_EQ(0, VLIBPluginInit("net", "net_change", &plugin));
    const int actions[] = {3, 6, 0, -1};
    for (int action : actions) {
        set_caller_code();
        EXPECT_EQ(-1, VLIBPluginAction(action, plugin)) << action;
        EXPECT_EQ(kCallerCode, VLIBCErrGet());
    }
    EXPECT_EQ(4, count_lines_with("Plugin action Failed [0x0D00 plugin_action:"));
    VLIBPluginExit(plugin);
}

TEST(PluginAction, MissingOrUnreadyHandleRunsNothing) {
    install_script("/usr/libexec/net_change/hook", "1.0", "hook");
    // The handle is built by hand with its ready field at 0, although its list names a script that
    // could run. Its list is therefore freed directly below and not through VLIBPluginExit.
    VLIB_PLUGIN unready{0, nullptr, nullptr};
    unready.pScriptList = VLIBCSzListAlloc(1024);
    VLIBCSzListPush(&unready.pScriptList, "/usr/libexec/net_change/hook");
    // A missing or unready handle gives 0, so the return value alone does not prove that scripts
    // ran.
    EXPECT_EQ(0, VLIBPluginAction(VLIB_PLUGIN_ACTION_PRE, nullptr));
    EXPECT_EQ(0, VLIBPluginAction(VLIB_PLUGIN_ACTION_PRE, &unready));
    EXPECT_FALSE(velm::test::exists("/tmp/order"));
    EXPECT_EQ(0, VLIBPluginIsReady(nullptr));
    VLIBCSzListFree(unready.pScriptList);
    VLIBPluginExit(nullptr);
}

TEST(PluginAction, ChildThatCannotBuildTheEnvironmentFailsTheActionAndRunsNothing) {
    install_script("/usr/libexec/net_change/hook", "1.0", "hook");
    struct Case {
        const char *name;
        bool drop_hash;
    };
    // A name with an equals sign is accepted when it is stored, but setenv refuses it. The error
    // thus appears only when the child builds its environment, before any script starts.
    const Case cases[] = {{"BAD=NAME", false}, {nullptr, true}};
    for (const Case &c : cases) {
        VLIB_PLUGIN *plugin = nullptr;
        ASSERT_EQ(0, VLIBPluginInit("net", "net_change", &plugin));
        if (c.name) {
            ASSERT_EQ(0, VLIBPluginSetArg(plugin, c.name, "v"));
        }
        // The result of the release is stored back, so the handle keeps no pointer to the freed
        // hash when it is used and released below.
        if (c.drop_hash) plugin->pArgHash = VLIBCSzHashFree(plugin->pArgHash);
        set_caller_code();
        EXPECT_EQ(-1, VLIBPluginAction(VLIB_PLUGIN_ACTION_PRE, plugin));
        EXPECT_EQ(kCallerCode, VLIBCErrGet());
        VLIBPluginExit(plugin);
    }
    EXPECT_EQ(2, count_lines_with("Plugin action Failed [0x8000 plugin_action:"));
    EXPECT_FALSE(velm::test::exists("/tmp/order"));
}

TEST(PluginAction, WaitsForItsChildWhileChildrenAreReapedAutomatically) {
    install_script("/usr/libexec/net_change/hook", "1.0", "hook");
    struct sigaction reap {};
    reap.sa_handler = SIG_DFL;
    // With this flag the kernel discards the status of finished children, and a plain wait ends
    // with ECHILD. It is set before the init, so the version query has to cope with it too.
    reap.sa_flags = SA_NOCLDWAIT;
    ASSERT_EQ(0, sigaction(SIGCHLD, &reap, nullptr));
    VLIB_PLUGIN *plugin = nullptr;
    ASSERT_EQ(0, VLIBPluginInit("net", "net_change", &plugin));
    ASSERT_EQ(1, plugin->pScriptList->nItem);
    EXPECT_EQ(0, VLIBPluginAction(VLIB_PLUGIN_ACTION_PRE, plugin));
    EXPECT_EQ("hook --pre\n", velm::test::read_file("/tmp/order"));
    // The caller's signal setting must be the same after the action as before it.
    struct sigaction now {};
    sigaction(SIGCHLD, nullptr, &now);
    EXPECT_TRUE(now.sa_flags & SA_NOCLDWAIT);
    VLIBPluginExit(plugin);
}

TEST(PluginSetArg, RefusesMissingPartsWithoutTouchingTheErrorRecord) {
    // One handle has a hash but is not ready, the other is ready but has no hash. Together they
    // show that only the hash matters for setting arguments.
    VLIB_PLUGIN loose{0, nullptr, VLIBCSzHashAlloc(1024)};
    VLIB_PLUGIN no_hash{1, nullptr, nullptr};
    struct Case {
        VLIB_PLUGIN *plugin;
        const char *name;
        const char *value;
        int result;
    };
    const Case cases[] = {
        {&loose, "NAME", "v", 0},  // a handle need not be ready
        {&loose, "EMPTY", "", 0},
        {&loose, nullptr, "v", -1},
        {&loose, "", "v", -1},
        {&loose, "NAME", nullptr, -1},
        {nullptr, "NAME", "v", -1},
        {&no_hash, "NAME", "v", -1},
    };
    for (const Case &c : cases) {
        set_caller_code();
        EXPECT_EQ(c.result, VLIBPluginSetArg(c.plugin, c.name, c.value)) << (c.name ? c.name : "(null)");
        // An integer argument has no null form, so the row with the null value is left out.
        if (c.value) {
            EXPECT_EQ(c.result, VLIBPluginSetArgInt(c.plugin, c.name, 7));
        }
        EXPECT_EQ(kCallerCode, VLIBCErrGet());
    }
    // The integer call came after the text call under the same name, so 7 has replaced "v".
    EXPECT_STREQ("7", VLIBCSzHashGetValue(loose.pArgHash, "NAME"));
    EXPECT_EQ(0, count_lines_with("Invaild"));
    VLIBCSzHashFree(loose.pArgHash);
}

TEST(PluginSetArg, GrowsTheHashAndKeepsEveryArgument) {
    VLIB_PLUGIN *plugin = nullptr;
    ASSERT_EQ(0, VLIBPluginInit("group", "group_set", &plugin));
    // Sixty-four values of 300 characters make 19,200 characters, enough to force the hash to
    // grow. Growing may move it, so the second loop reads the pointer from the handle again.
    const std::string value(300, 'v');
    for (int i = 0; i < 64; ++i) ASSERT_EQ(0, VLIBPluginSetArg(plugin, ("ARG" + std::to_string(i)).c_str(), value.c_str()));
    for (int i = 0; i < 64; ++i) EXPECT_STREQ(value.c_str(), VLIBCSzHashGetValue(plugin->pArgHash, ("ARG" + std::to_string(i)).c_str()));
    VLIBPluginExit(plugin);
}

}  // namespace

// The runner of the scripts never execs: a caller killed while its plug-ins
// run leaves no lock held by it.
TEST(PluginAction, CallerKilledWhileScriptsRunLeavesNoLockHeld) {
    constexpr unsigned kLock = VLIBC_LOCK_VELMINFO | VLIBC_LOCK_MODE_EXCLUSIVE;
    // The script blocks when it reads from this pipe, which keeps it and its runner alive while
    // the caller is killed.
    ASSERT_EQ(mkfifo("/tmp/go", 0600), 0);
    install_script("/usr/libexec/user_add/sys", "1.0", "sys", "read x < /tmp/go");
    const pid_t caller = fork();
    if (caller == 0) {
        // The forked child drops any lock state it inherited, so that the lock it takes next is
        // its own.
        VLIBCFileLockCloseAll();
        VLIB_PLUGIN *plugin = nullptr;
        if (VLIBCFileLock(kLock, 0) != 0 || VLIBPluginInit("user", "user_add", &plugin) != 0) _exit(2);
        (void)VLIBPluginAction(VLIB_PLUGIN_ACTION_PRE, plugin);
        _exit(0);
    }
    // The script has started once it waits on the pipe.
    int go = -1;
    // A write end opened without blocking fails until some process has the pipe open for reading,
    // so success proves that the script is running. The loop gives up after 2000 tries of 5 ms,
    // about 10 seconds.
    for (int i = 0; i < 2000 && go < 0; ++i) {
        go = open("/tmp/go", O_WRONLY | O_NONBLOCK);
        if (go < 0) usleep(5000);
    }
    ASSERT_GE(go, 0);
    kill(caller, SIGKILL);
    ASSERT_EQ(waitpid(caller, nullptr, 0), caller);
    // The runner is still alive at this point, because its script is waiting on the pipe. Taking
    // the lock now shows that the runner holds no inherited copy of it.
    EXPECT_EQ(VLIBCFileLock(kLock, 0), 0);
    EXPECT_EQ(VLIBCFileUnlock(VLIBC_LOCK_VELMINFO), 0);
    close(go);  // the script, and the runner after it, end
}
