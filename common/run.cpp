#include "common/run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/child_wait.h"
#include "common/owners.h"
#include "common/root_files.h"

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

// In the child: the streams in place, the signal dispositions this process
// changed put back, then the program.
// What could not be done is reported as its errno on `report`, which the
// exec closes on success.
[[noreturn]] void exec_child(const char *program, char *const argv[], char *const envp[], int in, int out, int err,
                             int report, const struct sigaction &pipe_action) {
    sigaction(SIGPIPE, &pipe_action, nullptr);
    if (err == -2) err = 1;
    if ((in < 0 || dup2(in, 0) >= 0) && (out < 0 || dup2(out, 1) >= 0) && (err < 0 || dup2(err, 2) >= 0))
        execve(program, argv, envp);
    int error = errno;
    (void)!write(report, &error, sizeof error);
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

// Feeds the input and collects the captured streams until all are done.
void pump(std::string_view input, UniqueFd &in, UniqueFd &out, UniqueFd &err, RunResult &result) {
    size_t written = 0;
    if (in) fcntl(in.get(), F_SETFL, O_NONBLOCK);  // never block while the child waits for us to read
    char buffer[8192];
    while (in || out || err) {
        struct pollfd fds[3] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}, {in.get(), POLLOUT, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        UniqueFd *readers[2] = {&out, &err};
        std::string *sinks[2] = {&result.out, &result.err};
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::read(readers[i]->get(), buffer, sizeof buffer);
            if (n > 0) sinks[i]->append(buffer, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR) readers[i]->reset();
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

}  // namespace

RunResult run_program(const std::vector<std::string> &argv, const RunOptions &options) {
    RunResult result;
    if (argv.empty()) return result;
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
    if (options.input) {
        if (!in_pipe.open()) return result;
    } else {
        in_fd.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (!in_fd) return result;
    }
    if (!open_target(options.out, out_fd, out_pipe) || !open_target(options.err, err_fd, err_pipe)) return result;
    Pipe report;
    if (!report.open()) return result;
    int child_in = in_fd ? in_fd.get() : in_pipe.read.get();
    int child_out = child_end(out_fd, out_pipe);
    int child_err = options.err.kind == Stream::Output ? -2 : child_end(err_fd, err_pipe);

    // Writing input to a program that has already left must not end this
    // process with SIGPIPE; the child gets the old disposition back.
    struct sigaction ignore {}, saved_pipe {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &saved_pipe);
    proc::ChildWaitScope waitable;
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0)
        exec_child(program, args.data(), envp.data(), child_in, child_out, child_err, report.write.get(), saved_pipe);
    report.write.reset();
    in_fd.reset();
    out_fd.reset();
    err_fd.reset();
    in_pipe.read.reset();
    out_pipe.write.reset();
    err_pipe.write.reset();
    if (pid > 0) {
        result.exec_error = exec_error(report.read);
        pump(options.input.value_or(std::string_view()), in_pipe.write, out_pipe.read, err_pipe.read, result);
        int status = 0;
        pid_t done;
        do {
            done = waitpid(pid, &status, 0);
        } while (done < 0 && errno == EINTR);
        if (done == pid) {
            // Ended by a signal is a failure, whatever the status bits read.
            if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
            else if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
        }
    }
    sigaction(SIGPIPE, &saved_pipe, nullptr);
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
