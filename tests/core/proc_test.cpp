/*
 * Drives the process helpers with real forks, stand-alone fake programs given as shell text and
 * planted files, then checks both the returned value and the error code. Many cases set the code
 * to 0 first, so that one left by an earlier call cannot pass for a new one. After a fork both
 * processes run the same test body: the child branch reports through its exit status, a pipe or a
 * file under /tmp and ends with _exit, never returning into the test runner. The parent waits for
 * its own children with waitpid, but has to poll a file for detached ones, which it cannot wait
 * for.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "polling.h"
#include "processes.h"
#include "sandbox.h"
#include "velm/core/error.h"
#include "velm/core/lock.h"
#include "velm/core/proc.h"

using velm::test::install_fake;
using velm::test::make_dir;
using velm::test::process_gone;
using velm::test::read_file;
using velm::test::syslog_contains;
using velm::test::wait_for_line;
using velm::test::write_file;

namespace {

// Passing no new action makes sigaction a pure query, so asking leaves the SIGCHLD setting under
// test as it was.
bool nocldwait_set() {
    struct sigaction sa {};
    sigaction(SIGCHLD, nullptr, &sa);
    return sa.sa_flags & SA_NOCLDWAIT;
}

}  // namespace

// The error code tells a failed run from an odd exit status: 255 counts as an ordinary status and
// leaves the code at 0, while -1 comes with VELMERR_EXEC.
TEST(ExecWait, ExitStatuses) {
    install_fake("/usr/bin/exit3", "exit 3");
    install_fake("/usr/bin/killed", "kill -9 $$");
    struct Case {
        const char *path;
        int result;
    } cases[] = {
        {"/usr/bin/exit3", 3},
        {"/usr/bin/absent", 255},  // the child's own status when exec fails
        {"/usr/bin/killed", -1},   // ended by a signal is a failure
    };
    for (const Case &c : cases) {
        VLIBCErrSetCode(0);
        EXPECT_EQ(VLIBCExecWait(c.path, "a", nullptr), c.result) << c.path;
        EXPECT_EQ(VLIBCErrGet(), c.result == -1 ? VELMERR_EXEC : 0) << c.path;
    }
}

// A shell between caller and program would split "two words", expand $HOME and end the command at
// the semicolon. Getting each argument back whole shows that the list goes straight to exec.
TEST(ExecWait, PassesTheArgumentsAsGiven) {
    auto fake = install_fake("/usr/bin/args");
    ASSERT_EQ(VLIBCExecWait("/usr/bin/args", "-rf", "two words", "$HOME;x", nullptr), 0);
    ASSERT_EQ(fake.calls().size(), 1u);
    EXPECT_EQ(fake.calls()[0], (std::vector<std::string>{"/usr/bin/args", "-rf", "two words", "$HOME;x"}));
}

// With SA_NOCLDWAIT set or SIGCHLD ignored, the kernel discards a child's status and waitpid fails
// with ECHILD. A helper that merely forked and waited would lose the 3, so each helper has to cope
// with the setting and put it back afterwards.
TEST(ExecWait, ReportsTheRealStatusWhileChildrenAreReapedAutomatically) {
    install_fake("/usr/bin/exit3", "exit 3");
    struct Case {
        void (*handler)(int);
        int flags;
    } cases[] = {{SIG_DFL, SA_NOCLDWAIT}, {SIG_IGN, 0}};
    for (const Case &c : cases) {
        struct sigaction sa {};
        sa.sa_handler = c.handler;
        sa.sa_flags = c.flags;
        ASSERT_EQ(sigaction(SIGCHLD, &sa, nullptr), 0);
        EXPECT_EQ(VLIBCExecWait("/usr/bin/exit3", nullptr), 3);
        EXPECT_EQ(VLIBCProcExecl("/usr/bin/exit3", 0, nullptr), 3);
        char *const argv[] = {const_cast<char *>("exit3"), nullptr};
        EXPECT_EQ(VLIBCProcExecv("/usr/bin/exit3", argv, 1), 3);
        struct sigaction after {};
        sigaction(SIGCHLD, nullptr, &after);
        // Handler and flag are both compared because the two cases differ in both: the first is
        // the default handler with the flag, the second an ignored signal without it.
        EXPECT_EQ(after.sa_handler, c.handler);
        EXPECT_EQ(nocldwait_set(), c.flags == SA_NOCLDWAIT);
    }
}

// The probe reads its descriptor 1 before the braces, since inside them it would name the output
// file. PWD is filtered out because the shell sets it by itself. Field 6 of the stat file is the
// session id, which equals the process's own pid only in a session leader.
TEST(ExecWait, ChildSetUp) {
    // Environment reduced to PATH, working directory "/", standard output on
    // /dev/null, a session of its own.
    install_fake("/usr/bin/probe",
                 "fd1=$(readlink /proc/$$/fd/1); { env | grep -v '^PWD=' | sort; pwd; echo \"$fd1\"; "
                 "[ \"$(cut -d' ' -f6 /proc/$$/stat)\" = $$ ] && echo leader; } > /tmp/probe.out");
    // Together these three lines make the parent differ from what the child must show: a variable
    // that has to vanish, a known PATH that has to stay, and a working directory other than "/".
    setenv("SECRET_TOKEN", "x", 1);
    setenv("PATH", "/usr/bin:/bin", 1);
    ASSERT_EQ(chdir("/tmp"), 0);
    ASSERT_EQ(VLIBCExecWait("/usr/bin/probe", nullptr), 0);
    EXPECT_EQ(read_file("/tmp/probe.out"), "PATH=/usr/bin:/bin\n/\n/dev/null\nleader\n");
}

TEST(ProcFork, FlagsAppliedInTheChild) {
    const int open_fd = open("/dev/null", O_RDONLY);  // inherited unless closed
    // A number below 3 would be a standard stream, which the NULL_IO case replaces, and the check
    // for closed descriptors would then no longer be about inherited files.
    ASSERT_GE(open_fd, 3);
    setenv("SECRET_TOKEN", "x", 1);
    // Each row names the effects its flags must have, and a false is checked as strictly as a
    // true. PATH has no column because it must survive in every row. VLIBC_PROC_FORK_EXEC_WAIT
    // brings four of the five effects and leaves the open descriptor alone.
    struct Case {
        int flags;
        bool env_cleared, cwd_root, stdio_null, fds_closed, session;
    } cases[] = {
        {0, false, false, false, false, false},
        {VLIBC_PROC_FORK_CLEAR_ENV, true, false, false, false, false},
        {VLIBC_PROC_FORK_NULL_IO, false, false, true, false, false},
        {VLIBC_PROC_FORK_CLOSE_FDS, false, false, false, true, false},
        {VLIBC_PROC_FORK_CLOSE_LOCKS, false, false, false, false, false},
        {VLIBC_PROC_FORK_NEW_SESSION | VLIBC_PROC_FORK_CHDIR_ROOT, false, true, false, false, true},
        {VLIBC_PROC_FORK_EXEC_WAIT, true, true, true, false, true},
    };
    struct stat devnull {};
    ASSERT_EQ(stat("/dev/null", &devnull), 0);
    for (const Case &c : cases) {
        // Starting each case in a folder other than "/" means that a child found in "/" was moved
        // there by its flags.
        make_dir("/tmp/work");
        ASSERT_EQ(chdir("/tmp/work"), 0);
        const int pid = VLIBCProcFork(c.flags);
        if (pid == 0) {
            struct stat out {};
            char cwd[PATH_MAX] = {};
            int wrong = 0;
            // Each mismatch sets its own bit, and the exit status carries all six to the parent,
            // the highest possible value being 63. A status of 9, for example, is 8 + 1: standard
            // output and the environment were both wrong. A gtest failure recorded in the child
            // would be lost with it.
            wrong |= ((getenv("SECRET_TOKEN") == nullptr) != c.env_cleared) << 0;
            wrong |= ((getenv("PATH") == nullptr)) << 1;
            wrong |= ((getcwd(cwd, sizeof(cwd)) && strcmp(cwd, "/") == 0) != c.cwd_root) << 2;
            // Comparing the device number recognises the null device itself, whatever path it was
            // opened by; st_rdev has a meaning only for device nodes, hence the S_ISCHR test.
            wrong |= ((fstat(1, &out) == 0 && out.st_rdev == devnull.st_rdev && S_ISCHR(out.st_mode)) != c.stdio_null) << 3;
            wrong |= ((fcntl(open_fd, F_GETFD) == -1) != c.fds_closed) << 4;
            // A forked child has a new pid and stays in its parent's session, so the two ids agree
            // only if the child called setsid.
            wrong |= ((getsid(0) == getpid()) != c.session) << 5;
            _exit(wrong);
        }
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "flags " << c.flags << ": wrong checks mask";
    }
}

// The call returns 0 in the detached grandchild and 1 in the original caller, which therefore gets
// no pid to wait for or to signal.
TEST(ProcFork, DetachedGrandchildBelongsToInit) {
    const int result = VLIBCProcFork(VLIBC_PROC_FORK_DETACH);
    if (result == 0) {
        usleep(100000);  // let the middle child end first
        write_file("/tmp/grandchild", std::to_string(getppid()) + "\n");
        _exit(0);
    }
    EXPECT_EQ(result, 1);
    // The grandchild is no child of this process, so waitpid cannot tell when it is done. Its file
    // is polled instead, and the 1 in it is the pid of init, which adopted it.
    EXPECT_EQ(wait_for_line("/tmp/grandchild"), "1\n");
}

TEST(ProcForkNoWaitChild, DetachesWithStandardStreamsOnDevNull) {
    const int result = VLIBCProcForkNoWaitChild();
    if (result == 0) {
        char target[64] = {};
        // readlink adds no terminator: the zeroed buffer and the byte held back supply one.
        readlink("/proc/self/fd/1", target, sizeof(target) - 1);
        write_file("/tmp/detached", std::string(target) + "\n");
        _exit(0);
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(wait_for_line("/tmp/detached"), "/dev/null\n");
}

TEST(ProcExecv, WithAndWithoutWaiting) {
    auto fake = install_fake("/usr/bin/v", "echo out; exit 7");
    char *const argv[] = {const_cast<char *>("v"), const_cast<char *>("x y"), nullptr};
    // The last argument chooses whether to wait. With 1 the program's exit status comes back; with
    // 0, as for the marker below, the call returns 0 without a status, and the marker's file has
    // to be polled for.
    EXPECT_EQ(VLIBCProcExecv("/usr/bin/v", argv, 1), 7);
    // A program that cannot be run gives -1 here, unlike VLIBCExecWait and
    // VLIBCProcTimedExecWithEnv, which hand back the child's 255.
    EXPECT_EQ(VLIBCProcExecv("/usr/bin/absent", argv, 1), -1);
    install_fake("/usr/bin/marker", "echo done > /tmp/marker.out");
    EXPECT_EQ(VLIBCProcExecv("/usr/bin/marker", argv, 0), 0);
    EXPECT_EQ(wait_for_line("/tmp/marker.out"), "done\n");
    // The argv[0] passed was "v", yet the record begins with the path: its first word tells which
    // file ran, not which argv[0] it was given.
    EXPECT_EQ(fake.calls()[0], (std::vector<std::string>{"/usr/bin/v", "x y"}));
}

TEST(TimedExec, ExitStatusAndArguments) {
    auto fake = install_fake("/usr/bin/t", "exit 4");
    // The first argument is the limit in seconds. These programs end at once, so 30 never comes
    // into play and the results are those of a plain waiting run.
    EXPECT_EQ(VLIBCProcTimedExecWithEnv(30, "/usr/bin/t", "a", "b", nullptr), 4);
    EXPECT_EQ(fake.calls()[0], (std::vector<std::string>{"/usr/bin/t", "a", "b"}));
    EXPECT_EQ(VLIBCProcTimedExecWithEnv(30, "/usr/bin/absent", nullptr), 255);
    install_fake("/usr/bin/killed", "kill -9 $$");
    VLIBCErrSetCode(0);
    EXPECT_EQ(VLIBCProcTimedExecWithEnv(30, "/usr/bin/killed", nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_EXEC);
}

TEST(TimedExec, KillsAnOverdueProgramEvenWhenOtherChildrenEnd) {
    // exec puts the sleep in the shell's place under the same pid, so the pid in the file is that
    // of the process which overruns the limit.
    install_fake("/usr/bin/slow", "echo $$ > /tmp/slow.pid; exec sleep 60");
    // Another child that ends while the run waits must not end the wait.
    const pid_t other = fork();
    // Ending after 0.2 seconds, this child raises SIGCHLD well inside the 1 second limit, while
    // the slow program is still running.
    if (other == 0) {
        usleep(200000);
        _exit(0);
    }
    VLIBCErrSetCode(0);
    // A timeout returns 0, just as a program that succeeded would. Only VELMERR_TIMEOUT tells the
    // two apart, so a caller has to clear the code before the run and read it afterwards.
    EXPECT_EQ(VLIBCProcTimedExecWithEnv(1, "/usr/bin/slow", nullptr), 0);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_TIMEOUT);
    const int pid = std::atoi(read_file("/tmp/slow.pid").c_str());
    ASSERT_GT(pid, 0);
    // Signal 0 delivers nothing and merely looks the process up. A killed child that nobody waited
    // for would still be found as a zombie, so the failure shows that it was reaped as well.
    EXPECT_EQ(kill(pid, 0), -1);  // killed and reaped
    waitpid(other, nullptr, 0);
    struct sigaction sa {};
    sigaction(SIGCHLD, nullptr, &sa);
    EXPECT_EQ(sa.sa_handler, SIG_DFL);  // the handler is gone again
}

// What the overdue program started ends with it: a sleep (a hung mount, a
// download) must not go on holding files after "timed out".
TEST(TimedExec, AnOverdueProgramEndsWithWhatItStarted) {
    // The sleep runs in the background as the shell's child, and wait keeps the shell itself alive
    // past the limit. $! is the pid of the sleep, not of the program that was started.
    install_fake("/usr/bin/hung", "sleep 47 & echo $! > /tmp/sleep.pid; wait");
    VLIBCErrSetCode(0);
    EXPECT_EQ(VLIBCProcTimedExecWithEnv(1, "/usr/bin/hung", nullptr), 0);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_TIMEOUT);
    const int pid = std::atoi(wait_for_line("/tmp/sleep.pid").c_str());
    ASSERT_GT(pid, 0);
    // The sleep is a grandchild, which this process cannot collect with waitpid, so its end is
    // looked for by pid.
    EXPECT_TRUE(process_gone(pid));
}

TEST(TimedExec, AnUnrelatedSignalDoesNotEndTheTimeLimit) {
    install_fake("/usr/bin/stuck", "echo $$ > /tmp/stuck.pid; exec sleep 300");
    // An empty handler is needed: the default action of SIGUSR1 would end the test process, and an
    // ignored signal would interrupt nothing.
    struct sigaction usr1 {};
    usr1.sa_handler = [](int) {};  // interrupts the wait, no restart
    struct sigaction old {};
    sigaction(SIGUSR1, &usr1, &old);
    const pid_t sender = fork();
    if (sender == 0) {
        // 0.2 seconds puts the signal in the middle of the 1 second run, when the parent is
        // already waiting.
        usleep(200000);
        kill(getppid(), SIGUSR1);
        _exit(0);
    }
    // Should the signal turn the wait into one without limit, the run
    // outlasts the test's own time limit.
    VLIBCErrSetCode(0);
    EXPECT_EQ(VLIBCProcTimedExecWithEnv(1, "/usr/bin/stuck", nullptr), 0);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_TIMEOUT);
    // The sender is collected before the old action comes back. Were SIGUSR1 to arrive after the
    // restore, its default action could end the whole test process.
    waitpid(sender, nullptr, 0);
    sigaction(SIGUSR1, &old, nullptr);
    const int pid = std::atoi(read_file("/tmp/stuck.pid").c_str());
    ASSERT_GT(pid, 0);
    EXPECT_EQ(kill(pid, 0), -1);
}

// A zero limit, a null program and an empty one are refused before anything runs. The log text is
// matched literally, so a change in how a failed condition is printed shows up here too.
TEST(TimedExec, BadArguments) {
    struct Case {
        unsigned long timeout;
        const char *prog;
        const char *condition;
    } cases[] = {
        {0, "/bin/true", "Invaild Argument (0 < ulSecTimeout)=[0]"},
        {5, nullptr, "Invaild Argument (((void *)0) != szfProg)=[0]"},
        {5, "", "Invaild Argument (0 != *szfProg)=[0]"},
    };
    for (const Case &c : cases) {
        VLIBCErrSetCode(0);
        EXPECT_EQ(VLIBCProcTimedExecWithEnv(c.timeout, c.prog, nullptr), -1);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
        EXPECT_TRUE(syslog_contains(c.condition)) << c.condition;
    }
}

TEST(PidFile, WriteReadAndSignal) {
    make_dir("/var/run");
    ASSERT_EQ(VLIBCProcPidFileWrite("/var/run/me.pid"), 0);
    EXPECT_EQ(read_file("/var/run/me.pid"), std::to_string(getpid()) + "\n");
    EXPECT_EQ(VLIBCProcPidFileRead("/var/run/me.pid"), getpid());
    EXPECT_EQ(VLIBCProcPidFileIsAlive("/var/run/me.pid"), 1);
    // Signal 0 runs the whole path from file to kill without disturbing the test process, whose
    // own pid the file holds.
    EXPECT_EQ(VLIBCProcSignalByPidFile("/var/run/me.pid", 0), 0);

    write_file("/var/run/text.pid", "abc\n");
    // 0 means that the file was read but holds no pid, -1 that it could not be read. Signalling
    // has to refuse the 0, because kill with pid 0 would reach the caller's whole process group.
    EXPECT_EQ(VLIBCProcPidFileRead("/var/run/text.pid"), 0);
    EXPECT_EQ(VLIBCProcSignalByPidFile("/var/run/text.pid", SIGHUP), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_OPEN);
    EXPECT_EQ(VLIBCProcPidFileRead("/var/run/absent.pid"), -1);
    EXPECT_EQ(VLIBCProcPidFileRead(nullptr), -1);
    EXPECT_EQ(VLIBCProcSignalByPidFile("/var/run/me.pid", -1), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);

    // A child that has ended and been waited for leaves a pid that was real a moment ago and now
    // names no process.
    const pid_t dead = fork();
    if (dead == 0) _exit(0);
    waitpid(dead, nullptr, 0);
    write_file("/var/run/dead.pid", std::to_string(dead) + "\n");
    EXPECT_EQ(VLIBCProcPidFileIsAlive("/var/run/dead.pid"), 0);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_OPERATION);
    EXPECT_EQ(VLIBCProcPidIsAlive(dead), 0);
    EXPECT_EQ(VLIBCProcPidIsAlive(getpid()), 1);
    // kill(0, 0) would succeed, since pid 0 stands for the caller's own process group; 0 therefore
    // has to be ruled out before the system is asked.
    EXPECT_EQ(VLIBCProcPidIsAlive(0), 0);
}

// Root signals the process a pid file names: a file that another user
// made, or may change, or that reaches a root file by a link or a second
// name, is not taken, and the process it names is left alone.
TEST(PidFile, OnlyAPidFileOfRootsAloneIsSignalled) {
    make_dir("/var/run");
    // The victim sets no handler, so SIGTERM ends it inside pause and waitpid reports the signal.
    // An exit status of 0 would mean that something else had woken it.
    const pid_t victim = fork();
    ASSERT_GE(victim, 0);
    if (victim == 0) {
        pause();
        _exit(0);
    }
    const std::string line = std::to_string(victim) + "\n";
    write_file("/var/run/root.pid", line, 0644);
    // Each case spoils a single property: owner, mode, link, number of names or file type. A
    // second name shares owner and mode with root's own file, so only the link count gives it
    // away.
    struct Case {
        const char *what;
        std::function<void(const char *)> make;
    } cases[] = {
        {"another user's", [&](const char *p) { write_file(p, line, 0644, 1000, 1000); }},
        {"open to others", [&](const char *p) { write_file(p, line, 0666); }},
        {"a link to root's", [](const char *p) { ASSERT_EQ(symlink("/var/run/root.pid", p), 0); }},
        {"a second name of root's", [](const char *p) { ASSERT_EQ(link("/var/run/root.pid", p), 0); }},
        {"a FIFO", [](const char *p) { ASSERT_EQ(mkfifo(p, 0600), 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // symlink, link and mkfifo fail on a name that exists. Removing the planted name also
        // takes root.pid back to one name after the hard link case, without which the accepted
        // signal at the end would be refused too.
        velm::test::remove_path("/var/run/planted.pid");
        c.make("/var/run/planted.pid");
        EXPECT_EQ(VLIBCProcSignalByPidFile("/var/run/planted.pid", SIGTERM), -1);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_ACCESS);
        EXPECT_EQ(VLIBCProcPidFileIsAlive("/var/run/planted.pid"), 0);
    }
    velm::test::remove_path("/var/run/planted.pid");
    EXPECT_EQ(kill(victim, 0), 0) << "still alive";
    // The same content in a plain file of root's with mode 0644 and a single name is accepted, so
    // the refusals above were about the file and not about the pid.
    EXPECT_EQ(VLIBCProcSignalByPidFile("/var/run/root.pid", SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(victim, &status, 0), victim);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

// A pid file at a name others may write ("/tmp"): whatever a user put
// there first is replaced by root's own file, never followed or opened. A
// FIFO must not hold the write up (the open would wait for a reader for
// ever): each write runs in a child that an alarm would end.
TEST(PidFile, WriteReplacesWhatAnotherUserPlanted) {
    // Both link cases lead to this file. Its text has to outlive every write, which it would not
    // if a planted link were opened for writing.
    write_file("/etc/target", "keep\n");
    make_dir("/var/run");
    const struct {
        const char *name;
        std::function<void(const char *)> plant;
    } cases[] = {
        {"nothing", [](const char *) {}},
        {"root's old file", [](const char *p) { write_file(p, "1\n"); }},
        {"another user's file", [](const char *p) { write_file(p, "1\n", 0644, 1000, 1000); }},
        {"a link to a root file", [](const char *p) { ASSERT_EQ(symlink("/etc/target", p), 0); }},
        {"a second name of a root file", [](const char *p) { ASSERT_EQ(link("/etc/target", p), 0); }},
        {"a FIFO", [](const char *p) { ASSERT_EQ(mkfifo(p, 0666), 0); }},
        {"a folder", [](const char *p) { make_dir(p, 0777); }},
    };
    // The same plants are tried in a folder meant for everyone and in one that the test makes
    // itself, as the outcome must not depend on the place.
    for (const char *path : {"/tmp/planted.pid", "/var/run/planted.pid"}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(path) + ", " + c.name);
            velm::test::remove_path(path);
            c.plant(path);
            const auto status = velm::test::in_processes(1, [&](int) {
                alarm(10);
                // The pid written is that of the child, so the content has to be compared inside
                // it. Status 1 stands for a failed write and 2 for wrong content.
                if (VLIBCProcPidFileWrite(path) != 0) return 1;
                return read_file(path) == std::to_string(getpid()) + "\n" ? 0 : 2;
            });
            EXPECT_EQ(status[0], 0);
            struct stat st {};
            // lstat does not follow links, so a planted link left in place would be seen as a link
            // and fail the regular file check. A link count of 1 likewise rules out a file that
            // still has a second name.
            ASSERT_EQ(lstat(path, &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_uid == 0 && st.st_nlink == 1);
            // The mask drops the file type and keeps the permission bits, which must be exactly
            // 0644 even where the plant had 0666 or 0777.
            EXPECT_EQ(st.st_mode & 07777, 0644u);
            EXPECT_EQ(read_file("/etc/target"), "keep\n");
        }
    }
}

TEST(ProcInfo, OwnProcess) {
    VLIBC_PROC_INFO *info = nullptr;
    // The call allocates the record and stores it through the pointer; the caller releases it with
    // VLIBCProcInfoFree, which returns null.
    ASSERT_EQ(VLIBCProcGetByPid(getpid(), &info), 0);
    EXPECT_EQ(info->pid, getpid());
    EXPECT_EQ(info->ppid, getppid());
    EXPECT_EQ(info->uid, static_cast<int>(getuid()));
    EXPECT_EQ(info->euid, static_cast<int>(geteuid()));
    EXPECT_EQ(info->gid, static_cast<int>(getgid()));
    // A process that reads its own status is running at that moment, so the state is certain here.
    EXPECT_EQ(info->state, 'R');
    // The kernel keeps at most 15 characters of a process name, so the program's name is cut the
    // same way before comparing.
    EXPECT_EQ(std::string(info->szName), std::string(program_invocation_short_name).substr(0, 15));
    EXPECT_EQ(VLIBCProcInfoFree(info), nullptr);
}

TEST(ProcInfo, ParsesByKeyInAnyOrder) {
    // Uid stands before Pid, PPid comes last and Umask is a key without a field in the record, so
    // a parser that counted lines would fill in wrong values.
    write_file("/proc/7001/status",
               "Name:\tvery long name that is cut\nUmask:\t0022\nState:\tS (sleeping)\nTgid:\t7001\n"
               "Uid:\t10\t11\t12\t13\nPid:\t7001\nGid:\t20\t21\t22\t23\nPPid:\t42\n");
    VLIBC_PROC_INFO *info = nullptr;
    ASSERT_EQ(VLIBCProcGetByPid(7001, &info), 0);
    // The cut falls after 15 characters, which here leaves the blank behind "name" as the last
    // one.
    EXPECT_STREQ(info->szName, "very long name ");
    EXPECT_EQ(info->state, 'S');
    EXPECT_EQ(info->ppid, 42);
    // Of the four numbers on the line the first is the real id and the second the effective one;
    // 12 and 13 are not stored. The Gid line is read the same way.
    EXPECT_EQ(info->uid, 10);
    EXPECT_EQ(info->euid, 11);
    EXPECT_EQ(info->gid, 20);
    EXPECT_EQ(info->egid, 21);
    VLIBCProcInfoFree(info);
}

TEST(ProcInfo, Failures) {
    // The first file has a PPid that is no number, the second has no Gid line. Neither may yield a
    // half-filled record, which is why the pointer is still null at the end.
    write_file("/proc/7002/status", "Name:\tx\nState:\tS\nPPid:\tnope\nUid:\t1\t1\t1\t1\nGid:\t1\t1\t1\t1\n");
    write_file("/proc/7003/status", "Name:\tx\nState:\tS\nPPid:\t1\nUid:\t1\t1\t1\t1\n");
    VLIBC_PROC_INFO *info = nullptr;
    EXPECT_EQ(VLIBCProcGetByPid(7002, &info), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_OPERATION);
    EXPECT_TRUE(syslog_contains("Fail to parse PPid from PPid:\tnope"));
    EXPECT_EQ(VLIBCProcGetByPid(7003, &info), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_OPERATION);
    EXPECT_EQ(VLIBCProcGetByPid(0, &info), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    EXPECT_EQ(info, nullptr);
}

TEST(ProcModuleIsLoad, Cases) {
    make_dir("/sys/module/ext4");
    write_file("/sys/module/notadir", "");
    // The masked value is 0x1200, a code unlike 0. Finding it again after the lookup shows that an
    // absent module is an answer and not an error.
    VLIBCErrSetCode(0x1234 & 0xff00);
    EXPECT_EQ(VLIBCProcModuleIsLoad("absent"), 0);
    EXPECT_EQ(VLIBCErrGet(), 0x1200);  // untouched
    EXPECT_EQ(VLIBCProcModuleIsLoad("ext4"), 1);
    EXPECT_EQ(VLIBCProcModuleIsLoad("notadir"), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_NOT_DIR);
    EXPECT_EQ(VLIBCProcModuleIsLoad(""), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

namespace {

const char kPsOutput[] =
    "  PID USER       VSZ STAT COMMAND\n"
    "  101 root      1000 S    /usr/sbin/smbd -D\n"
    "  102 root      1000 S    /usr/sbin/smbd -D\n"
    "  103 root      1000 S    /usr/sbin/nmbd\n"
    "  104 root      1000 S    /usr/sbin/smbd -D\n"
    "  105 root      1000 S    grep smbd\n"
    "  106 root      1000 S    /usr/sbin/smbd --option -v\n";

void install_ps() {
    write_file("/tmp/ps.txt", std::string(kPsOutput) + "  107 root 1 S /usr/sbin/smbd " + std::string(3000, 'x') + "\n");
}

}  // namespace

TEST(Ps, CountsMatchingProcessesAndStoresWhatFits) {
    install_ps();
    auto ps = install_fake("/bin/ps", "cat /tmp/ps.txt");
    // Two slots for five matches: the count goes on past the end of the array, while only the
    // first two pids are stored. A caller must not take the returned number for the number of
    // filled slots.
    int pids[2] = {};
    // Five smbd lines (one of them longer than any read buffer); the grep line is not one.
    EXPECT_EQ(VLIBCPs("smbd", pids, 2), 5);
    EXPECT_EQ(pids[0], 101);
    EXPECT_EQ(pids[1], 102);
    EXPECT_EQ(ps.calls()[0], (std::vector<std::string>{"/bin/ps", "-Iwww"}));
    int all[8] = {};
    EXPECT_EQ(VLIBCPs("smbd -D", all, 8), 3);
    EXPECT_EQ(VLIBCPs("nobody", all, 8), 0);
    EXPECT_EQ(VLIBCPs("-v", all, 8), 1);  // a name is never an option
    EXPECT_EQ(all[0], 106);
    EXPECT_EQ(VLIBCProcIsProcAlive("nmbd"), 1);
    EXPECT_EQ(VLIBCProcIsProcAlive("winbindd"), 0);
    // A null name gives the same 0 as a program that is not running; only the error code tells
    // them apart.
    EXPECT_EQ(VLIBCProcIsProcAlive(nullptr), 0);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

TEST(Ps, NameInPsLooksAtTheFirstMatchingLine) {
    install_ps();
    auto ps = install_fake("/bin/ps", "cat /tmp/ps.txt");
    EXPECT_EQ(VLIBCProcNameInPs("nmbd"), 1);
    EXPECT_EQ(VLIBCProcNameInPs("resize2fs"), 0);
    // A pattern matches as grep's would, but the line must hold the name as text.
    EXPECT_EQ(VLIBCProcNameInPs("n.bd"), 0);
    EXPECT_EQ(ps.calls()[0], (std::vector<std::string>{"/bin/ps", "-I"}));
}

namespace {

// The descriptor of the first open file under "/tmp/lock/", or -1.
int lock_file_fd() {
    // The scan skips the standard streams. A closed number makes readlink fail and is passed over,
    // and 10 is the length of "/tmp/lock/".
    for (int fd = 3; fd < 256; ++fd) {
        char target[256] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        if (readlink(link.c_str(), target, sizeof(target) - 1) > 0 && strncmp(target, "/tmp/lock/", 10) == 0) {
            return fd;
        }
    }
    return -1;
}

}  // namespace

// Every child closes them, whatever the flags: one that goes on working
// must never keep its parent's locks.
TEST(ProcFork, ChildClosesTheLockFilesWithoutReleasingThem) {
    ASSERT_EQ(VLIBCFileLock(VLIBC_LOCK_PW | VLIBC_LOCK_MODE_EXCLUSIVE, 0), 0);
    const int fd = lock_file_fd();
    ASSERT_GE(fd, 0);
    struct Case {
        int flags;
        bool closed;
    } cases[] = {{0, true}, {VLIBC_PROC_FORK_CLOSE_LOCKS, true}, {VLIBC_PROC_FORK_CLOSE_FDS, true}};
    for (const Case &c : cases) {
        const int pid = VLIBCProcFork(c.flags);
        if (pid == 0) {
            // fork copies the descriptor table, so the parent's number would still be valid here
            // had the helper not closed it.
            _exit((fcntl(fd, F_GETFD) == -1) == c.closed ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.flags;
    }
    // The parent still holds the lock.
    char path[256] = {};
    ASSERT_GT(readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof(path) - 1), 0);
    // A fresh open has a lock state of its own, so flock on it conflicts with the parent's lock
    // even within one process. Had a child unlocked the file instead of closing it, the lock would
    // be gone for the parent too, because both share one open file.
    const int other = open(path, O_RDONLY);
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), -1);
    close(other);
}

// A parent killed while a child it forked goes on working (no exec) leaves
// no lock held behind it, whichever fork helper made the child.
TEST(ProcFork, KilledParentLeavesNoLockWithItsWorkingChild) {
    struct Case {
        const char *name;
        int (*fork_child)();
    } cases[] = {
        {"VLIBCProcFork(0)", [] { return VLIBCProcFork(0); }},
        {"VLIBCProcFork(NULL_IO)", [] { return VLIBCProcFork(VLIBC_PROC_FORK_NULL_IO); }},
        {"VLIBCProcFork(DETACH)", [] { return VLIBCProcFork(VLIBC_PROC_FORK_DETACH); }},
        {"VLIBCProcForkCloseIO", [] { return VLIBCProcForkCloseIO(); }},
        {"VLIBCProcForkNoWaitChild", [] { return VLIBCProcForkNoWaitChild(); }},
    };
    constexpr unsigned kLock = VLIBC_LOCK_VELMINFO | VLIBC_LOCK_MODE_EXCLUSIVE;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first pipe tells the test that the worker is running, the second keeps the worker
        // alive until the test closes it.
        int working[2], finish[2];
        ASSERT_EQ(pipe(working), 0);
        ASSERT_EQ(pipe(finish), 0);
        const pid_t parent = fork();
        if (parent == 0) {
            // This process comes from a plain fork and may have inherited lock files from the
            // runner, so it drops those before taking a lock of its own.
            VLIBCFileLockCloseAll();
            close(working[0]);
            // The worker inherits whatever is open here. With a copy of this write end it would
            // never see end of file on the pipe and would never finish.
            close(finish[1]);
            if (VLIBCFileLock(kLock, 0) != 0) _exit(2);
            if (c.fork_child() == 0) {
                char byte = 'w';
                (void)!write(working[1], &byte, 1);
                (void)!read(finish[0], &byte, 1);  // works until the test lets it end
                _exit(0);
            }
            pause();  // killed while holding the lock
            _exit(3);
        }
        // Without this close, a parent that died before forking would leave the read below waiting
        // for ever, as the test itself would still hold a write end.
        close(working[1]);
        close(finish[0]);
        char byte = 0;
        // The byte proves that the worker got past the fork helper. Killing the parent any earlier
        // could leave no worker at all, and the lock would be free for the wrong reason.
        ASSERT_EQ(read(working[0], &byte, 1), 1);
        kill(parent, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(parent, &status, 0), parent);
        // The child still works; the dead parent's lock is free.
        EXPECT_EQ(VLIBCFileLock(kLock, 0), 0);
        EXPECT_EQ(VLIBCFileUnlock(VLIBC_LOCK_VELMINFO), 0);
        // Closing the last write end gives the worker end of file, and it exits.
        close(finish[1]);
        close(working[0]);
        // Collects whatever children have ended by now; WNOHANG stops the loop rather than wait
        // for one that is still running.
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }
}
