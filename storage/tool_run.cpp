// Running the outside storage tools (sfdisk, mdadm) with argument vectors,
// and the block-device name test that guards their arguments.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/child_wait.h"
#include "common/root_files.h"
#include "storage/internal.h"

namespace velm::storage {

namespace {

int open_output(const ToolOutput &output) {
    if (output.kind == ToolOutput::Null) return open("/dev/null", O_WRONLY | O_CLOEXEC);
    const bool append = output.kind == ToolOutput::Append;
    // A log or marker in "/tmp" may have been made first by another user:
    // it is written only when root alone may write it.
    if (output.file.starts_with("/tmp/")) return velm::open_root_output(output.file.c_str(), append);
    return open(output.file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
}

// In the child: standard input from /dev/null, output to `out`, error to
// `err`, then the program.
[[noreturn]] void exec_child(const std::vector<std::string> &argv, int out, int err) {
    int in = open("/dev/null", O_RDONLY);
    if (in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(255);
    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(255);
}

}  // namespace

int run_tool(const std::vector<std::string> &argv, const ToolOutput &output) {
    if (argv.empty()) return -1;
    int out = open_output(output);
    if (out < 0) return -1;
    velm::proc::ChildWaitScope waitable;
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) exec_child(argv, out, out);
    close(out);
    if (pid < 0) return -1;
    return velm::proc::wait_exit_status(pid);
}

int run_tool_read(const std::vector<std::string> &argv, std::string &out) {
    out.clear();
    if (argv.empty()) return -1;
    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) < 0) return -1;
    int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd < 0) {
        close(pipefd[0]);
        close(pipefd[1]);
        return -1;
    }
    velm::proc::ChildWaitScope waitable;
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) exec_child(argv, pipefd[1], null_fd);
    close(pipefd[1]);
    close(null_fd);
    if (pid < 0) {
        close(pipefd[0]);
        return -1;
    }
    char buf[4096];
    for (;;) {
        ssize_t n = read(pipefd[0], buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipefd[0]);
    return velm::proc::wait_exit_status(pid);
}

std::string command_text(const std::vector<std::string> &argv) {
    std::string text;
    for (const auto &a : argv) {
        if (!text.empty()) text += ' ';
        text += a;
    }
    return text;
}

bool is_block_device_name(std::string_view name) {
    if (name.empty() || name.size() > 31 || name[0] < 'a' || name[0] > 'z') return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

bool is_device_path(std::string_view path) {
    return path.starts_with("/dev/") && is_block_device_name(path.substr(5));
}

std::string device_name_of(std::string_view disk) {
    if (disk.starts_with("/dev/")) disk.remove_prefix(5);
    return is_block_device_name(disk) ? std::string(disk) : std::string();
}

}  // namespace velm::storage
