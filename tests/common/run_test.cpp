#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <string>
#include <vector>

#include "common/run.h"
#include "polling.h"
#include "sandbox.h"

using velm::RunOptions;
using velm::Stream;
using velm::run_program;
using velm::test::process_gone;
using velm::test::read_file;
using velm::test::syslog_contains;
using velm::test::wait_for_line;
using velm::test::write_file;

namespace {

// Where each stream goes, one program writing "out" and "err".
TEST(RunProgram, Redirects) {
    write_file("/tmp/prog", "#!/bin/sh\necho out\necho err >&2\nexit 3\n", 0755);
    write_file("/tmp/appended", "before\n");
    struct Case {
        const char *name;
        Stream out, err;
        std::string captured_out, captured_err;
        const char *file;
        std::string file_content;
    };
    const Case cases[] = {
        {"capture both", Stream::capture(), Stream::capture(), "out\n", "err\n", nullptr, ""},
        {"null", Stream::null(), Stream::null(), "", "", nullptr, ""},
        {"error with output", Stream::capture(), Stream::output(), "out\nerr\n", "", nullptr, ""},
        {"to a file", Stream::file("/tmp/log"), Stream::output(), "", "", "/tmp/log", "out\nerr\n"},
        {"appended", Stream::append("/tmp/appended"), Stream::capture(), "", "err\n", "/tmp/appended",
         "before\nout\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        velm::RunResult r = run_program({"/tmp/prog"}, RunOptions().with_out(c.out).with_err(c.err));
        EXPECT_EQ(r.status, 3);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.out, c.captured_out);
        EXPECT_EQ(r.err, c.captured_err);
        if (c.file) {
            EXPECT_EQ(read_file(c.file), c.file_content);
        }
    }
}

// Standard input from a buffer larger than a pipe holds, echoed back while it
// is still being written: neither side may wait for the other.
TEST(RunProgram, InputFromABuffer) {
    std::string big;
    for (int i = 0; big.size() < (1u << 20); ++i) big += std::to_string(i) + "\n";
    velm::RunResult r = run_program({"/bin/cat"}, RunOptions().with_out(Stream::capture()).with_input(big));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, big);

    // A program that reads nothing still ends the run.
    r = run_program({"/bin/true"}, RunOptions().with_input(big));
    EXPECT_TRUE(r.ok());
    // Without input, standard input is empty.
    r = run_program({"/bin/cat"}, RunOptions().with_out(Stream::capture()));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

// Exit status 0 is success; a signal is a failure whatever the status bits
// read, also when SIGCHLD is ignored by whoever started us.
TEST(RunProgram, StatusAndSignals) {
    write_file("/tmp/killself", "#!/bin/sh\nkill -TERM $$\n", 0755);
    write_file("/tmp/named", "#!/bin/sh\necho \"$0 $1\"\n", 0755);
    for (bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "SIGCHLD ignored" : "SIGCHLD default");
        signal(SIGCHLD, ignored ? SIG_IGN : SIG_DFL);
        velm::RunResult r = run_program({"/bin/true"});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.ok());
        r = run_program({"/tmp/killself"});
        EXPECT_EQ(r.status, -1);
        EXPECT_EQ(r.signal, SIGTERM);
        r = run_program({"/tmp/absent"});
        EXPECT_EQ(r.status, 255);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.exec_error, ENOENT);
        // The file executed may differ from the name the program sees.
        r = run_program({"shown", "arg"}, RunOptions().with_out(Stream::capture()).with_program("/tmp/named"));
        EXPECT_EQ(r.out, "/tmp/named arg\n");
        EXPECT_EQ(signal(SIGCHLD, SIG_DFL), ignored ? SIG_IGN : SIG_DFL) << "the disposition is put back";
    }
    // A file that cannot be opened for the output: nothing runs.
    velm::RunResult r = run_program({"/bin/true"}, RunOptions().with_out(Stream::file("/nowhere/log")));
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(velm::command_line({"/sbin/mdadm", "--detail", "/dev/md2"}), "/sbin/mdadm --detail /dev/md2");
}

// An overdue program ends with everything in its group; a program that
// ends in time is not touched.
TEST(RunProgram, TimeLimit) {
    write_file("/tmp/hung", "#!/bin/sh\nsleep 53 &\necho $! > /tmp/sleep.pid\nwait\n", 0755);
    velm::RunResult r = run_program({"/tmp/hung"}, RunOptions().with_timeout(1).with_in_child([] { setsid(); }));
    EXPECT_TRUE(r.timed_out);
    EXPECT_FALSE(r.ok());
    const int pid = std::atoi(wait_for_line("/tmp/sleep.pid").c_str());
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(process_gone(pid));

    r = run_program({"/bin/sh", "-c", "echo quick; exit 2"}, RunOptions().with_timeout(30).with_out(Stream::capture()));
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "quick\n");
    struct sigaction after {};
    sigaction(SIGCHLD, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_DFL) << "the handler of the limit is gone again";
}

// Only the first line is read: a program that keeps printing ends on its
// next write (even when this process ignores SIGPIPE), one that lingers is
// stopped with its group when asked; the line is cut at the limit.
TEST(RunProgram, FirstLineOnly) {
    using After = RunOptions::AfterLine;
    struct sigaction ignore {}, saved {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &saved);
    struct Case {
        const char *script;
        size_t max;
        After then;
        const char *line;
        bool stopped;
    } cases[] = {
        {"echo first; echo second", 100, After::Wait, "first\n", false},
        {"echo first; while :; do echo more; done", 100, After::Wait, "first\n", false},
        {"printf 'abcdefgh'; while :; do printf x; done", 4, After::Wait, "abcd", false},
        {"yes 1.0", 100, After::Wait, "1.0\n", false},
        {"echo first; trap '' PIPE; while :; do echo more 2>/dev/null; done", 100, After::Stop, "first\n", true},
        {"sleep 53 & echo $! > /tmp/sleep.pid; echo first; wait", 100, After::Stop, "first\n", true},
        {"exit 3", 100, After::Wait, "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        velm::test::remove_path("/tmp/sleep.pid");
        velm::RunResult r = run_program({"/bin/sh", "-c", c.script},
                                        RunOptions().with_first_line(c.max, c.then).with_in_child([] { setsid(); }));
        EXPECT_EQ(r.out, c.line);
        EXPECT_EQ(r.stopped, c.stopped);
        if (!c.stopped && r.signal != 0) {
            EXPECT_EQ(r.signal, SIGPIPE);
        }
        if (velm::test::exists("/tmp/sleep.pid")) {
            const int pid = std::atoi(read_file("/tmp/sleep.pid").c_str());
            EXPECT_TRUE(process_gone(pid)) << "what it started ends with it";
        }
    }
    sigaction(SIGPIPE, &saved, nullptr);
}

// Started without waiting: status 0 once the program runs, the child left to
// the caller; nothing that would need collecting is started.
TEST(RunProgram, WithoutWaiting) {
    write_file("/tmp/later", "#!/bin/sh\necho done > /tmp/later.out\n", 0755);
    velm::RunResult r = run_program({"/tmp/later"}, RunOptions().without_waiting());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.exec_error, 0);
    EXPECT_EQ(wait_for_line("/tmp/later.out"), "done\n");
    EXPECT_GT(waitpid(-1, nullptr, 0), 0) << "the caller reaps the child";

    r = run_program({"/tmp/absent"}, RunOptions().without_waiting());
    EXPECT_EQ(r.exec_error, ENOENT);
    waitpid(-1, nullptr, 0);
    r = run_program({"/bin/true"}, RunOptions().without_waiting().with_out(Stream::capture()));
    EXPECT_EQ(r.status, -1);
}

// A failed run logs the caller's line with the command and the status.
TEST(RunProgram, FailureLog) {
    constexpr char kVelmSourceName[] = "run_test";
    EXPECT_EQ(run_program({"/bin/sh", "-c", "exit 4"},
                          RunOptions().with_failure_log(VELM_RUN_FAILURE_LOG("Failed to [%s], err=%d")))
                  .status,
              4);
    EXPECT_TRUE(syslog_contains("Failed to [/bin/sh -c exit 4], err=4"));
    EXPECT_TRUE(syslog_contains("run_test:"));
    EXPECT_TRUE(
        run_program({"/bin/true"}, RunOptions().with_failure_log(VELM_RUN_FAILURE_LOG("Quiet run failed: %s"))).ok());
    EXPECT_FALSE(syslog_contains("Quiet run failed"));
}

// The caller's own standard streams and a set-up of the child before the
// program runs.
TEST(RunProgram, InheritedStreamsAndChildSetUp) {
    write_file("/tmp/in.txt", "from the caller\n");
    const int saved_in = dup(0);
    const int in = open("/tmp/in.txt", O_RDONLY);
    ASSERT_GE(in, 0);
    dup2(in, 0);
    close(in);
    velm::RunResult r = run_program({"/bin/sh", "-c", "cat; pwd; echo $EXTRA"},
                                    RunOptions()
                                        .with_inherited_input()
                                        .with_out(Stream::capture())
                                        .with_in_child([] {
                                            if (chdir("/") != 0) _exit(9);
                                            setenv("EXTRA", "set in the child", 1);
                                        }));
    dup2(saved_in, 0);
    close(saved_in);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "from the caller\n/\nset in the child\n");
}

}  // namespace
