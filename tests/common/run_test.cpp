#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>

#include <string>
#include <vector>

#include "common/run.h"
#include "sandbox.h"

using velm::RunOptions;
using velm::Stream;
using velm::run_program;
using velm::test::read_file;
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

}  // namespace
