#include "common/run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>

#include "common/child_wait.h"
#include "common/owners.h"
#include "common/root_files.h"
#include "platform/platform.h"

namespace velm {

namespace {

struct Pipe {
    UniqueFd read, write;
    bool open() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        read.reset(fds[0]);
        write.reset(fds[1]);
        return true;
    }
};

// The descriptor the child gets for a stream (-1: keep its own), or false
// when a file cannot be opened.
bool open_target(const Stream &stream, UniqueFd &fd, Pipe &pipe) {
    switch (stream.kind) {
        case Stream::Null:
            fd.reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));
            return bool(fd);
        case Stream::File:
        case Stream::Append: {
            const bool append = stream.kind == Stream::Append;
            if (stream.path.starts_with("/tmp/")) {
                // Another user may have made it first: written only when
                // root alone may write it.
                fd.reset(open_root_output(stream.path.c_str(), append));
                return bool(fd);
            }
            int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
            flags |= append ? O_APPEND : O_TRUNC;
            fd.reset(::open(stream.path.c_str(), flags, 0644));
            return bool(fd);
        }
        case Stream::Capture:
            return pipe.open();
        case Stream::Inherit:
        case Stream::Output:
            return true;
    }
    return false;
}

int child_end(const UniqueFd &fd, const Pipe &pipe) { return fd ? fd.get() : pipe.write.get(); }

// In the child: the signal dispositions this process changed put back, the
// streams in place, the caller's own set-up, then the program.
// What could not be done is reported as its errno on `report`, which the
// exec closes on success.
struct ChildPlan {
    const char *program;
    char *const *argv;
    char *const *envp;  // null: the child's environment as it is at the exec
    int in, out, err;   // -1: kept; err -2: wherever `out` goes
    int report;
    const struct sigaction *pipe_action;
    bool default_pipe;  // SIGPIPE at its default action, whatever this process had
    const proc::ChildEndPipe *end_pipe;
    const std::function<void()> *in_child;
};

[[noreturn]] void exec_child(const ChildPlan &plan) {
    sigaction(SIGPIPE, plan.pipe_action, nullptr);
    if (plan.default_pipe) signal(SIGPIPE, SIG_DFL);
    if (plan.end_pipe) plan.end_pipe->put_back();
    const int err = plan.err == -2 ? 1 : plan.err;
    if ((plan.in < 0 || dup2(plan.in, 0) >= 0) && (plan.out < 0 || dup2(plan.out, 1) >= 0) &&
        (err < 0 || dup2(err, 2) >= 0)) {
        if (*plan.in_child) (*plan.in_child)();
        execve(plan.program, plan.argv, plan.envp ? plan.envp : environ);
    }
    int error = errno;
    (void)!write(plan.report, &error, sizeof error);
    _exit(255);
}

// The child's report: 0 once the program runs, else the errno of what failed.
int exec_error(UniqueFd &report) {
    int error = 0;
    ssize_t n;
    do {
        n = ::read(report.get(), &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    report.reset();
    return n == static_cast<ssize_t>(sizeof error) ? error : 0;
}

double monotonic_seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Milliseconds to the deadline for poll (rounded up); -1 without one, 0
// when it has passed.
int poll_timeout(double deadline) {
    if (deadline <= 0) return -1;
    const double left = deadline - monotonic_seconds();
    if (left <= 0) return 0;
    return left > 86400.0 ? 86400 * 1000 : static_cast<int>(left * 1000.0) + 1;
}

// True once the captured output holds its first line (or `max` characters),
// which it is then cut to.
bool first_line_done(std::string &out, size_t max) {
    const size_t end = out.find('\n');
    if (end == std::string::npos && out.size() < max) return false;
    out.resize(std::min(end == std::string::npos ? out.size() : end + 1, max));
    return true;
}

// Feeds the input and collects the captured streams until all are done or
// the deadline (when not 0) has passed. With `first_line_max`, standard
// output is closed once its first line is in.
void pump(std::string_view input, UniqueFd &in, UniqueFd &out, UniqueFd &err, RunResult &result, double deadline,
          size_t first_line_max) {
    size_t written = 0;
    if (in) fcntl(in.get(), F_SETFL, O_NONBLOCK);  // never block while the child waits for us to read
    char buffer[8192];
    while (in || out || err) {
        struct pollfd fds[3] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}, {in.get(), POLLOUT, 0}};
        const int timeout = poll_timeout(deadline);
        if (timeout == 0) break;
        const int ready = poll(fds, 3, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0) continue;
        UniqueFd *readers[2] = {&out, &err};
        std::string *sinks[2] = {&result.out, &result.err};
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::read(readers[i]->get(), buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
                if (i == 0 && first_line_max > 0 && first_line_done(result.out, first_line_max)) out.reset();
            } else if (n == 0 || errno != EINTR) {
                readers[i]->reset();
            }
        }
        if (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) {
            ssize_t n = ::write(in.get(), input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<size_t>(n);
            // A program that does not read all of its input is not a failure here.
            if (n < 0 && errno != EINTR && errno != EAGAIN) written = input.size();
            if (written == input.size()) in.reset();
        }
    }
}

// Waits for the child (`flags`: 0, or WNOHANG to only look), retrying when
// interrupted, and takes how it ended into the result. False only while a
// WNOHANG look finds it still running.
bool reap(pid_t pid, int flags, RunResult &result) {
    int status = 0;
    pid_t done;
    do {
        done = waitpid(pid, &status, flags);
    } while (done < 0 && errno == EINTR);
    if (done == 0) return false;
    if (done < 0) {
        result.lost = errno == ECHILD;
    } else if (WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // Ended by a signal is a failure, whatever the status bits read.
        result.signal = WTERMSIG(status);
    }
    return true;
}

// The child leads its own session and process group when its set-up made
// one: the signal goes to the whole group, so that what the program started
// (a sleep, a hung mount) ends with it. Otherwise the child alone.
void end_group(pid_t pid, int signal) {
    if (kill(-pid, signal) != 0) kill(pid, signal);
}

// Ends the child's group (SIGTERM, then after 500 microseconds SIGKILL)
// and reaps the child.
void stop_child(pid_t pid, RunResult &result) {
    end_group(pid, SIGTERM);
    platform::sleep_microseconds(500);
    end_group(pid, SIGKILL);
    reap(pid, 0, result);
}

// Waits until the child ends or the deadline passes; then ends the child's
// group and reaps it. A wakeup by another signal or another child's end
// goes back to waiting for the time that is left.
void wait_child_until(pid_t pid, double deadline, const proc::ChildEndPipe &end_pipe, RunResult &result) {
    while (!reap(pid, WNOHANG, result)) {
        const int timeout = poll_timeout(deadline);
        if (timeout == 0) {
            result.timed_out = true;
            stop_child(pid, result);
            return;
        }
        struct pollfd child_end = {end_pipe.read_end(), POLLIN, 0};
        if (poll(&child_end, 1, timeout) > 0) end_pipe.drain();
    }
}

// A run that needs collecting cannot be left running.
bool needs_collecting(const RunOptions &options) {
    return (options.input && !options.inherit_input) || options.out.kind == Stream::Capture ||
           options.err.kind == Stream::Capture;
}

RunResult start_and_wait(const std::vector<std::string> &argv, const RunOptions &options) {
    RunResult result;
    if (argv.empty() || (!options.wait && needs_collecting(options))) return result;
    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    const char *program = options.program.empty() ? args[0] : options.program.c_str();
    // The child's environment: ours, with the added variables in place of
    // any of the same name (made before the fork: the child only execs).
    std::vector<std::string> added;
    for (const auto &[name, value] : options.env) added.push_back(name + "=" + value);
    std::vector<char *> envp;
    for (char **e = environ; e && *e; ++e) {
        bool replaced = false;
        for (const auto &[name, value] : options.env)
            replaced = replaced || (std::strncmp(*e, name.c_str(), name.size()) == 0 && (*e)[name.size()] == '=');
        if (!replaced) envp.push_back(*e);
    }
    for (auto &a : added) envp.push_back(a.data());
    envp.push_back(nullptr);

    UniqueFd in_fd, out_fd, err_fd;
    Pipe in_pipe, out_pipe, err_pipe;
    if (options.inherit_input) {
        // The child keeps this process's standard input.
    } else if (options.input) {
        if (!in_pipe.open()) return result;
    } else {
        in_fd.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (!in_fd) return result;
    }
    if (!open_target(options.out, out_fd, out_pipe) || !open_target(options.err, err_fd, err_pipe)) return result;
    Pipe report;
    if (!report.open()) return result;
    const int child_in = options.inherit_input ? -1 : in_fd ? in_fd.get() : in_pipe.read.get();

    // A child started without waiting is the caller's to reap.
    std::optional<proc::ChildWaitScope> waitable;
    if (options.wait) waitable.emplace();
    std::optional<proc::ChildEndPipe> end_pipe;
    if (options.wait && options.timeout_seconds > 0 && !end_pipe.emplace().ok()) return result;
    // Writing input to a program that has already left must not end this
    // process with SIGPIPE; the child gets the old disposition back.
    struct sigaction ignore {}, saved_pipe {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &saved_pipe);
    const double deadline = end_pipe ? monotonic_seconds() + static_cast<double>(options.timeout_seconds) : 0;
    const ChildPlan plan{program,
                         args.data(),
                         options.env.empty() ? nullptr : envp.data(),
                         child_in,
                         child_end(out_fd, out_pipe),
                         options.err.kind == Stream::Output ? -2 : child_end(err_fd, err_pipe),
                         report.write.get(),
                         &saved_pipe,
                         options.first_line_max > 0,
                         end_pipe ? &*end_pipe : nullptr,
                         &options.in_child};
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) exec_child(plan);
    report.write.reset();
    in_fd.reset();
    out_fd.reset();
    err_fd.reset();
    in_pipe.read.reset();
    out_pipe.write.reset();
    err_pipe.write.reset();
    if (pid > 0) {
        result.exec_error = exec_error(report.read);
        if (!options.wait) {
            result.status = 0;
        } else {
            pump(options.input.value_or(std::string_view()), in_pipe.write, out_pipe.read, err_pipe.read, result,
                 deadline, options.first_line_max);
            if (options.first_line_max > 0 && options.after_line == RunOptions::AfterLine::Stop) {
                // Nothing more is wanted from it: ended now unless it already has.
                if (!reap(pid, WNOHANG, result)) {
                    result.stopped = true;
                    stop_child(pid, result);
                }
            } else if (end_pipe) {
                wait_child_until(pid, deadline, *end_pipe, result);
            } else {
                reap(pid, 0, result);
            }
        }
    }
    sigaction(SIGPIPE, &saved_pipe, nullptr);
    return result;
}

}  // namespace

RunResult run_program(const std::vector<std::string> &argv, const RunOptions &options) {
    RunResult result = start_and_wait(argv, options);
    if (options.failure_log && !result.ok()) {
        const FailureLog &log = *options.failure_log;
        const std::string format = "%s:%d " + log.format;
        syslog(LOG_ERR, format.c_str(), log.source, log.line, command_line(argv).c_str(), result.status);
    }
    return result;
}

std::string command_line(const std::vector<std::string> &argv) {
    std::string text;
    for (const auto &a : argv) {
        if (!text.empty()) text += ' ';
        text += a;
    }
    return text;
}

}  // namespace velm
