// The one way to run a program: an argument vector (never a shell line), its
// standard streams redirected by descriptor, the wait done inside the
// child-wait scope so that an ignored SIGCHLD cannot lose the status.
//
//     RunResult r = run_program({"/sbin/mdadm", "--detail", dev},
//                               RunOptions().with_out(Stream::capture()));
//     if (!r.ok()) ...;          // exited normally with status 0
//     use(r.out);
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velm {

// Where one of the child's standard output streams goes.
struct Stream {
    enum Kind {
        Null,     // "/dev/null"
        Inherit,  // this process's own stream
        Capture,  // collected into RunResult::out / err
        File,     // `path`, truncated, created 0644, a link at the path refused
        Append,   // `path`, appended to, same rules
        Output,   // standard error only: wherever standard output goes
    };
    Kind kind = Null;
    std::string path;

    static Stream null() { return {}; }
    static Stream inherit() { return {Inherit, {}}; }
    static Stream capture() { return {Capture, {}}; }
    static Stream file(std::string path) { return {File, std::move(path)}; }
    static Stream append(std::string path) { return {Append, std::move(path)}; }
    static Stream output() { return {Output, {}}; }
};

// What is not set: standard input, output and error on "/dev/null".
struct RunOptions {
    Stream out;
    Stream err;
    // Standard input: this text (it must outlive the run), or "/dev/null"
    // when none.
    std::optional<std::string_view> input;
    // The file to execute when it is not argv[0] (argv[0] is then only the
    // name the program sees). Never searched in PATH.
    std::string program;
    // Variables added to (or replacing those of) this process's environment
    // for the child: the way a secret reaches a program without appearing
    // on its command line.
    std::vector<std::pair<std::string, std::string>> env;

    RunOptions &with_out(Stream s) { return out = std::move(s), *this; }
    RunOptions &with_err(Stream s) { return err = std::move(s), *this; }
    RunOptions &with_input(std::string_view text) { return input = text, *this; }
    RunOptions &with_program(std::string path) { return program = std::move(path), *this; }
    RunOptions &with_env(std::string name, std::string value) {
        return env.emplace_back(std::move(name), std::move(value)), *this;
    }
};

struct RunResult {
    // The exit status (0-255); -1 when no child could be started (fork or a
    // redirect failed), the program was ended by a signal (see `signal`) or
    // its status was lost. A program that could not be executed exits 255,
    // with the reason in `exec_error`.
    int status = -1;
    int signal = 0;
    // The errno of a program that could not be executed (or of a standard
    // stream that could not be put in place in the child), else 0.
    int exec_error = 0;
    std::string out;
    std::string err;
    bool ok() const { return status == 0; }
};

RunResult run_program(const std::vector<std::string> &argv, const RunOptions &options = {});

// The command as one line, for log messages.
std::string command_line(const std::vector<std::string> &argv);

}  // namespace velm
