// The one way to run a program: an argument vector (never a shell line), its
// standard streams redirected by descriptor, the wait done inside the
// child-wait scope so that an ignored SIGCHLD cannot lose the status.
//
//     RunResult r = run_program({"/sbin/mdadm", "--detail", dev},
//                               RunOptions().with_out(Stream::capture()));
//     if (!r.ok()) ...;          // exited normally with status 0
//     use(r.out);
#pragma once

#include <functional>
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

// A line logged at LOG_ERR when a run is not ok: the caller's "%s:%d"
// location, then `format` with the command line (%s) and the status (%d),
// in that order. Made with VELM_RUN_FAILURE_LOG at the caller's line.
struct FailureLog {
    const char *source = nullptr;
    int line = 0;
    std::string format;
};
#define VELM_RUN_FAILURE_LOG(format) ::velm::FailureLog{kVelmSourceName, __LINE__, (format)}

// What is not set: standard input, output and error on "/dev/null", the
// run waited for without a time limit.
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
    // Standard input: this process's own (`input` is then not used).
    bool inherit_input = false;
    // Called in the child once its streams are in place, just before the
    // program is executed (a session of its own, another directory, the
    // caller's own descriptors closed). The environment the program gets is
    // the child's own at that moment unless `env` adds to it.
    std::function<void()> in_child;
    // Seconds after which an overdue program is ended: its process group
    // (the child leads one when `in_child` starts a session) is sent
    // SIGTERM, then after 500 microseconds SIGKILL, and the child is reaped
    // (RunResult::timed_out). 0: no limit.
    unsigned long timeout_seconds = 0;
    // Started without waiting: the result is status 0 once the child runs
    // the program (or exec_error), and the caller reaps the child. Only
    // streams that need no collecting: no Capture, no input text.
    bool wait = true;
    // Logged when the run is not ok.
    std::optional<FailureLog> failure_log;
    // Standard output captured up to its first line only (at most
    // `first_line_max` characters, the line feed kept when it fits); 0: all
    // of it. Once the line is in, the pipe is closed, so a program that
    // keeps printing ends on its next write (the child gets SIGPIPE at its
    // default action); `after_line` says what happens to it then.
    size_t first_line_max = 0;
    enum class AfterLine {
        Wait,  // waited for as usual: a tool whose own work matters
        Stop,  // ended at once (as a time limit ends it): a query whose rest is not wanted
    };
    AfterLine after_line = AfterLine::Wait;

    RunOptions &with_out(Stream s) { return out = std::move(s), *this; }
    RunOptions &with_err(Stream s) { return err = std::move(s), *this; }
    RunOptions &with_input(std::string_view text) { return input = text, *this; }
    RunOptions &with_program(std::string path) { return program = std::move(path), *this; }
    RunOptions &with_env(std::string name, std::string value) {
        return env.emplace_back(std::move(name), std::move(value)), *this;
    }
    RunOptions &with_inherited_input() { return inherit_input = true, *this; }
    RunOptions &with_in_child(std::function<void()> setup) { return in_child = std::move(setup), *this; }
    RunOptions &with_timeout(unsigned long seconds) { return timeout_seconds = seconds, *this; }
    RunOptions &without_waiting() { return wait = false, *this; }
    RunOptions &with_failure_log(FailureLog log) { return failure_log = std::move(log), *this; }
    RunOptions &with_first_line(size_t max, AfterLine then) {
        out = Stream::capture();
        first_line_max = max;
        after_line = then;
        return *this;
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
    // The time limit ran out and the program was ended (its status then
    // says how it ended).
    bool timed_out = false;
    // The child was reaped elsewhere, so its status is unknown (-1).
    bool lost = false;
    // Ended after its first line was read (AfterLine::Stop) while it still
    // ran; its status then says how it ended.
    bool stopped = false;
    std::string out;
    std::string err;
    [[nodiscard]] bool ok() const { return status == 0 && !timed_out; }
};

[[nodiscard]] RunResult run_program(const std::vector<std::string> &argv, const RunOptions &options = {});

// The command as one line, for log messages.
std::string command_line(const std::vector<std::string> &argv);

}  // namespace velm
