// Runs a program with its standard streams on pipes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "sandbox/internal.h"

namespace velm::sim {
namespace {

// Owns both ends and closes whichever are still open, also when an exception leaves the caller. An
// end of -1 counts as closed, and poll ignores it.
struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() {
        if (pipe2(fd, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    ~Pipe() {
        for (int f : fd)
            if (f >= 0) close(f);
    }
    void close_end(int end) {
        close(fd[end]);
        fd[end] = -1;
    }
};

}  // namespace

ProgramResult run_program(const std::vector<std::string> &argv, std::string_view input, const char *exec_path) {
    if (argv.empty()) throw std::invalid_argument("run: empty argument vector");
    std::vector<char *> args;
    // The pointers borrow argv's strings, which must stay alive until the exec. The exec functions
    // do not modify them, so dropping const is fine.
    for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);

    Pipe in, out, err;
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        // The copies made by dup2 lose the close-on-exec flag, so the program inherits just these
        // three; the original ends close on exec.
        dup2(in.fd[0], 0);
        dup2(out.fd[1], 1);
        dup2(err.fd[1], 2);
        if (exec_path) execv(exec_path, args.data());
        else execvp(args[0], args.data());
        // One whole line that names the program (the parent may be printing).
        const std::string line = std::string("cannot run ") + (exec_path ? exec_path : args[0]) + ": " +
                                 std::strerror(errno) + "\n";
        (void)!write(2, line.data(), line.size());
        // _exit skips the destructors and stdio buffers inherited from the parent, which could
        // otherwise print pending output twice.
        _exit(127);
    }
    // The parent must drop the child's ends: holding a write end itself, it would never see the
    // end of the output.
    in.close_end(0);
    out.close_end(1);
    err.close_end(1);

    ProgramResult result{0, {}, {}};
    size_t written = 0;
    if (input.empty()) in.close_end(1);
    else fcntl(in.fd[1], F_SETFL, O_NONBLOCK);  // never block while the child waits for us to read
    char buffer[8192];
    while (out.fd[0] >= 0 || err.fd[0] >= 0 || in.fd[1] >= 0) {
        struct pollfd fds[3] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}, {in.fd[1], POLLOUT, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        Pipe *readers[2] = {&out, &err};
        std::string *sinks[2] = {&result.out, &result.err};
        for (int i = 0; i < 2; ++i) {
            // A finished writer may show up as POLLHUP alone; the read then returns 0 and closes
            // the end.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(readers[i]->fd[0], buffer, sizeof buffer);
            if (n > 0) sinks[i]->append(buffer, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR) readers[i]->close_end(0);
        }
        if (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) {
            // MSG_NOSIGNAL does not apply to pipes: a reader that left early
            // must not kill the test with SIGPIPE.
            sighandler_t old = signal(SIGPIPE, SIG_IGN);
            // Writes may be partial: if 65536 of 100000 bytes are taken, the next round sends the
            // remaining 34464.
            ssize_t n = write(in.fd[1], input.data() + written, input.size() - written);
            signal(SIGPIPE, old);
            if (n > 0) written += static_cast<size_t>(n);
            // A child that stopped reading is no error. The input counts as delivered, which
            // closes the pipe and lets the loop end.
            if (n < 0 && errno != EINTR && errno != EAGAIN) written = input.size();
            if (written == input.size()) in.close_end(1);
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = detail::exit_code(status);
    return result;
}

}  // namespace velm::sim
