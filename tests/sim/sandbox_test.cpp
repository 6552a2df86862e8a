/*
 * Checks an appliance sandbox from the inside: what its private root holds, how files and fake
 * programs are put into it, how programs run, and how syslog and /proc look there. A test sets up
 * paths with write_file or install_fake, starts programs with run, and then judges the RunResult,
 * the calls a FakeProgram recorded or the captured syslog lines. The bodies write to real system
 * paths such as /etc and /sbin and expect exact counts of log lines, so they need a fresh sandbox
 * entered before the body starts. The guard test starts this same program again to prove that.
 */
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>

#include <set>
#include <string>

#include "sandbox.h"
#include "sandbox/sandbox.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using namespace velm::test;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// Follows links. A failed stat marks the test as failed but does not stop it, because gtest's
// ASSERT macros need a void function; the caller then gets an all-zero struct.
struct stat stat_of(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
}

// The f_type that Linux statfs reports for a tmpfs.
constexpr long kTmpfsMagic = 0x01021994;

}  // namespace

TEST(SandboxRoot, EtcIsOnAPrivateTmpfsThatHoldsOnlyTheSeed) {
    struct statfs fs {};
    ASSERT_EQ(statfs("/etc", &fs), 0);
    EXPECT_EQ(fs.f_type, kTmpfsMagic);
    // The build tree is the host's file system; the root is not.
    EXPECT_NE(stat_of("/").st_dev, stat_of(velm::sim::kBuildDir).st_dev);
    // Being on one device with /etc, the root itself is on the tmpfs checked above.
    EXPECT_EQ(stat_of("/etc").st_dev, stat_of("/").st_dev);
    // The whole set is compared, so an entry added to the seed has to be added here too.
    EXPECT_EQ(velm::test::dir_entries("/etc"), (std::set<std::string>{"alternatives", "group", "hosts", "ld.so.cache",
                                                      "nsswitch.conf", "passwd", "shadow"}));
    EXPECT_THAT(read_file("/etc/passwd"), HasSubstr("root:x:0:0:"));
    // The mask drops the file type bits and keeps setuid, setgid and sticky along with the
    // permissions.
    EXPECT_EQ(stat_of("/etc/shadow").st_mode & 07777, 0600u);
}

TEST(SandboxRoot, AppliancePathsStartAsTheyShould) {
    EXPECT_FALSE(exists("/initrd"));
    EXPECT_TRUE(velm::test::dir_entries("/etc.defaults").empty());
    EXPECT_TRUE(velm::test::dir_entries("/volume1").empty());
    EXPECT_EQ(stat_of("/tmp").st_mode & 07777, 01777u);
    char target[64] = {};
    // readlink writes no terminator; the zeroed buffer and the byte held back supply it.
    ASSERT_GT(readlink("/var/run", target, sizeof target - 1), 0);
    // The target is relative to /var, so it leads to /run in whichever root is current.
    EXPECT_STREQ(target, "../run");
    char host[64] = {};
    ASSERT_EQ(gethostname(host, sizeof host), 0);
    EXPECT_STREQ(host, "velm");
}

TEST(SandboxRoot, HostToolsRunThroughTheirAlternatives) {
    // On Debian-like hosts awk is a link through /etc/alternatives, so this fails when the private
    // /etc lacks that folder. Splitting a=1 at the equals sign leaves 1 as the second field.
    RunResult result = run({"/bin/sh", "-c", "echo 'a=1' | awk -F= '{print $2}'"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "1\n");
}

TEST(SandboxRoot, MakersToolsOfTheHostAreHidden) {
    for (const char *tool : {"/sbin/mdadm", "/sbin/sfdisk", "/usr/sbin/mdadm", "/usr/sbin/sfdisk"})
        EXPECT_FALSE(exists(tool)) << tool;
    // 127 is the status run gives for a program that cannot be started.
    EXPECT_EQ(run({"/sbin/mdadm", "--detail", "/dev/md2"}).status, 127);
}

TEST(SandboxRoot, NetworkHasOnlyAWorkingLoopback) {
    struct if_nameindex *list = if_nameindex();
    ASSERT_NE(list, nullptr);
    std::vector<std::string> names;
    // An entry with index 0 ends the array. The names are copied into strings here because the
    // list is freed before they are compared.
    for (auto *i = list; i->if_index != 0; ++i) names.push_back(i->if_name);
    if_freenameindex(list);
    EXPECT_THAT(names, ElementsAre("lo"));

    int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the kernel picks a free one at bind; getsockname then puts the real
    // port into addr for the client.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(server, 1), 0);
    socklen_t len = sizeof addr;
    getsockname(server, reinterpret_cast<sockaddr *>(&addr), &len);
    int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The connection completes in the listen queue, so no accept is needed and one thread can play
    // both sides.
    EXPECT_EQ(connect(client, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    close(client);
    close(server);
}

// Each test case is its own process on a fresh appliance: the two cases
// below write the same path and must each see only their own content.
class SandboxIsolation : public testing::TestWithParam<const char *> {};

TEST_P(SandboxIsolation, SeesOnlyItsOwnFiles) {
    // These two checks must come before the writes: they fail if files of the other case have
    // survived.
    EXPECT_FALSE(exists("/etc/velminfo.conf"));
    EXPECT_FALSE(exists("/usr/velm/bin/tool"));
    write_file("/etc/velminfo.conf", GetParam());
    install_fake("/usr/velm/bin/tool", std::string("echo ") + GetParam());
    EXPECT_EQ(read_file("/etc/velminfo.conf"), GetParam());
    EXPECT_EQ(run({"/usr/velm/bin/tool"}).out, std::string(GetParam()) + "\n");
}

INSTANTIATE_TEST_SUITE_P(TwoCases, SandboxIsolation, testing::Values("first", "second"));

TEST(SandboxFiles, WriteFileSetsModeAndOwnerExactly) {
    struct Case {
        mode_t mode;
        uid_t uid;
        gid_t gid;
    };
    // Every turn rewrites the same path, so the mode and owner left by the turn before must be
    // replaced as well. The first turn also needs write_file to create /etc/x/y. The 04755 case
    // catches a mode set before the owner, since chown can clear the setuid bit.
    for (const Case &c : {Case{0644, 0, 0}, Case{04755, 0, 0}, Case{0600, 65534, 65534}, Case{0640, 0, 65534}}) {
        write_file("/etc/x/y/file", "data", c.mode, c.uid, c.gid);
        struct stat st = stat_of("/etc/x/y/file");
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_uid, c.uid);
        EXPECT_EQ(st.st_gid, c.gid);
    }
}

TEST(SandboxFiles, WriteFileReplacesALinkInsteadOfWritingThroughIt) {
    write_file("/etc/target", "kept");
    ASSERT_EQ(symlink("/etc/target", "/etc/link"), 0);
    write_file("/etc/link", "new");
    EXPECT_EQ(read_file("/etc/target"), "kept");
    EXPECT_EQ(read_file("/etc/link"), "new");
}

TEST(SandboxFiles, RemovePathRemovesTreesAndIgnoresAbsentPaths) {
    write_file("/volume1/a/b/c", "x");
    make_dir("/volume1/a/empty", 0700);
    EXPECT_EQ(stat_of("/volume1/a/empty").st_mode & 07777, 0700u);
    remove_path("/volume1/a");
    EXPECT_FALSE(exists("/volume1/a"));
    // An absent path must pass quietly, so callers need not test for it first.
    remove_path("/volume1/absent");
}

TEST(SandboxFake, RecordsEveryRunsArgumentsExactly) {
    FakeProgram fake = install_fake("/sbin/mdadm", "echo \"args:$#\"; exit 3");
    // Six strings, of which the first is the program, so the script counts five arguments. The
    // newline, the empty string and the shell characters would be split, lost or expanded by a
    // recorder that did not quote them.
    const std::vector<std::string> tricky = {"/sbin/mdadm", "with space", "'single' \"double\"",
                                            "line1\nline2", "", "$HOME `x` \\"};
    RunResult result = run(tricky);
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.out, "args:5\n");
    EXPECT_EQ(run({"mdadm", "-S"}).status, 3);  // found on PATH through /sbin
    auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], tricky);
    // Only the last argument is compared, which leaves open how the program name is recorded after
    // a PATH lookup.
    EXPECT_EQ(calls[1].back(), "-S");
}

TEST(SandboxFake, RecordsEachRunsEnvironment) {
    FakeProgram fake = install_fake("/bin/get_key_value", "exit 0");
    // The value holds a newline and an equals sign, so a record split at either would break it
    // into false entries.
    setenv("VELM_PROBE", "a b\nc=d", 1);
    ASSERT_EQ(run({"/bin/get_key_value"}).status, 0);
    unsetenv("VELM_PROBE");
    ASSERT_EQ(run({"/bin/get_key_value"}).status, 0);
    auto environments = fake.environments();
    ASSERT_EQ(environments.size(), 2u);
    EXPECT_EQ(environments[0]["VELM_PROBE"], "a b\nc=d");
    EXPECT_EQ(environments[1].count("VELM_PROBE"), 0u);
    EXPECT_EQ(environments[1].count("__velm_env"), 0u);
    EXPECT_EQ(fake.calls().size(), 2u);
}

TEST(SandboxFake, ScenarioSeesTheArgumentsAndStandardInput) {
    // With key as first argument, cat copies standard input to the output; with another argument
    // the test fails and the script exits with 9.
    install_fake("/usr/velm/bin/get", "[ \"$1\" = key ] && cat || exit 9");
    EXPECT_EQ(run({"/usr/velm/bin/get", "key"}, "value\n").out, "value\n");
    EXPECT_EQ(run({"/usr/velm/bin/get", "other"}).status, 9);
}

TEST(SandboxRun, ReportsExitStatusAndSignals) {
    struct Case {
        std::vector<std::string> argv;
        int status;
    };
    // A program ended by a signal reports 128 plus its number, as a shell does: SIGTERM is 15 and
    // gives 143, SIGKILL is 9 and gives 137.
    const Case cases[] = {
        {{"true"}, 0},
        {{"false"}, 1},
        {{"/bin/sh", "-c", "exit 7"}, 7},
        {{"/bin/sh", "-c", "kill -TERM $$"}, 128 + SIGTERM},
        {{"/bin/sh", "-c", "kill -KILL $$"}, 128 + SIGKILL},
        {{"/no/such/program"}, 127},
    };
    for (const Case &c : cases) EXPECT_EQ(run(c.argv).status, c.status) << c.argv.back();
}

TEST(SandboxRun, MovesLargeInputAndOutputWithoutDeadlock) {
    // One MiB is more than a pipe holds by default. If run wrote all the input before reading, cat
    // would block on its full output and run on its full input, each waiting for the other.
    std::string big(1 << 20, 'x');
    RunResult result = run({"/bin/sh", "-c", "cat; echo done >&2"}, big);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.size(), big.size());
    EXPECT_EQ(result.err, "done\n");
}

TEST(SandboxSyslog, CapturesChildLinesWithTheirPriority) {
    struct Case {
        const char *priority;
        int expected;
        const char *text;
    };
    // Only the severity is expected back: daemon.err travels as 3 * 8 + 3 = 27, and its low three
    // bits give 3, LOG_ERR. The colon in the second text shows that only the tag is cut off.
    const Case cases[] = {{"user.debug", LOG_DEBUG, "debug line"},
                          {"daemon.err", LOG_ERR, "error: with colon"},
                          {"local0.warning", LOG_WARNING, "warn"}};
    for (const Case &c : cases) ASSERT_EQ(run({"logger", "-p", c.priority, "-t", "updater", c.text}).status, 0);
    auto lines = syslog_lines();
    ASSERT_EQ(lines.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[i].priority, cases[i].expected);
        EXPECT_EQ(lines[i].text, cases[i].text);
    }
}

TEST(SandboxSyslog, CapturesOwnLinesWithoutTrailingNewline) {
    syslog(LOG_NOTICE, "%s:%d Invaild Argument (%s)=[%d]\n", "updater", 12, "x", 0);
    auto lines = syslog_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].priority, LOG_NOTICE);
    EXPECT_EQ(lines[0].text, "updater:12 Invaild Argument (x)=[0]");
    EXPECT_TRUE(syslog_contains("Invaild Argument"));
    EXPECT_FALSE(syslog_contains("absent"));
}

// A sender must never wait for the test to read: thousands of lines in a
// row (far beyond a socket's queue) all arrive.
TEST(SandboxSyslog, ManyLinesNeverBlockTheSender) {
    constexpr int kLines = 5000;
    for (int i = 0; i < kLines; ++i) syslog(LOG_INFO, "line %d", i);
    auto lines = syslog_lines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(kLines));
    // Together with the count, the last number shows that the tail of the burst was kept.
    EXPECT_EQ(lines.back().text, "line 4999");
}

TEST(SandboxSyslog, ParsesTheHeaderForms) {
    struct Case {
        const char *datagram;
        int priority;
        const char *text;
    };
    // The number in brackets is facility * 8 + severity: 11 is 1 * 8 + 3, an error, and 191 is 23
    // * 8 + 7, debug. The text starts after the first colon that follows the tag, so "a: b" stays
    // whole. Without a header the whole datagram is the text, at LOG_INFO.
    const Case cases[] = {
        {"<11>Jan  5 10:00:00 updater[42]: failed\n", LOG_ERR, "failed"},
        {"<14>Dec 17 19:00:00 root: a: b", LOG_INFO, "a: b"},
        {"<191>Dec 17 19:00:00 x: debug", LOG_DEBUG, "debug"},
        {"no header at all", LOG_INFO, "no header at all"},
    };
    for (const Case &c : cases) {
        auto record = velm::sim::parse_syslog(c.datagram);
        EXPECT_EQ(record.priority, c.priority) << c.datagram;
        EXPECT_EQ(record.text, c.text) << c.datagram;
    }
}

TEST(SandboxProc, LinksReachTheNamespacesOwnProcfs) {
    // The newlines on both sides make the match exact: pid 12 is not found in a line for pid 123.
    EXPECT_THAT(read_file("/proc/self/status"), HasSubstr("\nPid:\t" + std::to_string(getpid()) + "\n"));
    EXPECT_EQ(read_file("/proc/" + std::to_string(getpid()) + "/cmdline"), read_file("/proc/self/cmdline"));
    EXPECT_THAT(read_file("/proc/mounts"), HasSubstr(" /usr overlay "));
    EXPECT_GT(sysconf(_SC_NPROCESSORS_ONLN), 0);
    // A shell script reading its own process entries.
    EXPECT_EQ(run({"/bin/sh", "-c", "test -r /proc/$$/status && echo ok"}).out, "ok\n");
}

TEST(SandboxProc, FixtureFilesReplaceTheLinks) {
    write_file("/proc/mounts", "/dev/md0 / ext4 rw 0 0\n");
    write_file("/proc/mdstat", "Personalities : [raid1]\n");
    EXPECT_EQ(read_file("/proc/mounts"), "/dev/md0 / ext4 rw 0 0\n");
    EXPECT_EQ(read_file("/proc/mdstat"), "Personalities : [raid1]\n");
    // Replacing two entries must leave the rest of /proc working.
    EXPECT_THAT(read_file("/proc/self/status"), HasSubstr("Pid:"));
}

TEST(SandboxProc, BuildArtefactsAreVisibleAndReadOnly) {
    EXPECT_TRUE(exists(build_artifact("updater")));
    // Root passes ordinary permission bits, so a refusal here comes from the mount being
    // read-only.
    EXPECT_NE(access(velm::sim::kBuildDir, W_OK), 0);
    EXPECT_EQ(fixture("a/b"), std::string(velm::sim::kFixturesDir) + "/a/b");
}

// A test program that did not enter its own sandbox must not run a test
// body: neither when entry is skipped (any spelling of the list flag skips
// it, yet "=0" makes gtest run the tests after all) nor when an unprivileged
// start cannot make the sandbox. Run from inside this sandbox, a broken
// guard would still not reach the host.
TEST(SandboxGuard, NoTestBodyRunsOutsideASandbox) {
    const std::string self = build_artifact("tests/sim_sandbox_test");
    const std::string target = "--gtest_filter=SandboxRoot.AppliancePathsStartAsTheyShould";
    struct Case {
        std::vector<std::string> argv;
        int status;
        const char *message;
    };
    // The first case ends in abort, so its status is 128 + 6 = 134; the second ends with 125
    // before gtest starts a test.
    const Case cases[] = {
        {{self, "--gtest_list_tests=0", target}, 128 + SIGABRT,
         "refusing to run SandboxRoot.AppliancePathsStartAsTheyShould outside the appliance sandbox"},
        {{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", self, target}, 125,
         "velm sandbox: must run as root (it mounts a private appliance root); run it with sudo\n"},
    };
    for (const Case &c : cases) {
        RunResult result = run(c.argv);
        EXPECT_EQ(result.status, c.status) << c.argv[0] << "\n" << result.out << result.err;
        EXPECT_THAT(result.err, HasSubstr(c.message));
        // gtest prints one of these two lines when a test ends, so the absence of both shows that
        // no test finished.
        EXPECT_THAT(result.out, testing::Not(HasSubstr("[       OK ]")));
        EXPECT_THAT(result.out, testing::Not(HasSubstr("[  FAILED  ]")));
    }
}

#if defined(__SANITIZE_ADDRESS__)
// The volatile pointer keeps the compiler from dropping the allocation and is overwritten at once.
// With sixteen blocks, a stale copy of one address cannot hide them all.
__attribute__((noinline)) void leak_some() {
    for (int i = 0; i < 16; ++i) {
        void *volatile lost = malloc(100);
        lost = nullptr;
        (void)lost;
    }
}

// LeakSanitizer stops the world through /proc/self/task: it must work inside.
TEST(SandboxProc, LeakSanitizerFindsLeaksInside) {
    // The leak is made in a child, so the test process itself has nothing to report at its own
    // exit.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        leak_some();
        // A nonzero result means leaks were found, which is success here and becomes status 0.
        // _exit skips the exit handlers inherited from the parent.
        _exit(__lsan_do_recoverable_leak_check() != 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif
