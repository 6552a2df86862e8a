// Private helpers shared by the storage areas: an owned descriptor, the
// block-device name test, and the runner of the outside tools (sfdisk, mdadm).
#pragma once

#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

namespace velm::storage {

// An owned file descriptor.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// A kernel block-device name such as sda5, md2, sdga or velmboot1: a
// lower-case letter, then lower-case letters, digits or '_', at most 31
// characters. Names from callers reach outside tools only after this test,
// so none can become an option or a path of its own.
bool is_block_device_name(std::string_view name);
// "/dev/" followed by a block-device name.
bool is_device_path(std::string_view path);
// The name with a leading "/dev/" dropped, when it is a block-device name;
// empty otherwise.
std::string device_name_of(std::string_view disk);

// Where a tool's standard output and error go.
struct ToolOutput {
    enum Kind { Null, Truncate, Append } kind = Null;
    std::string file;  // for Truncate and Append; opened without following a link
};

// Runs a program with an argument vector (argv[0] is the program's path),
// standard input on /dev/null. The result is the exit status (0-255), or -1
// when it could not be started or was ended by a signal.
int run_tool(const std::vector<std::string> &argv, const ToolOutput &output = {});
// Same, collecting the standard output (standard error goes to /dev/null).
int run_tool_read(const std::vector<std::string> &argv, std::string &out);
// The command as one line, for log messages.
std::string command_text(const std::vector<std::string> &argv);

}  // namespace velm::storage
