// Running sfdisk, and the argument forms its command lines use.
#include <cstdio>

#include "storage/partition/internal.h"

namespace velm::storage {

// The null test must come first, as the other two look at the name.
bool is_disk_argument(const char *disk) {
    return disk != nullptr && (is_device_path(disk) || is_block_device_name(disk));
}

// Gives lower-case digits without "0x": 0xFD becomes "fd".
std::string hex_text(unsigned v) {
    char buf[16];
    snprintf(buf, sizeof buf, "%x", v);
    return buf;
}

namespace {

// Both the runs and the logged command line are built here, so a log message shows the arguments
// that were really used.
std::vector<std::string> sfdisk_argv(const std::vector<std::string> &args) {
    std::vector<std::string> argv{kSfdisk};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

}  // namespace

int run_sfdisk(const std::vector<std::string> &args, const velm::Stream &output) {
    return run_tool(sfdisk_argv(args), output);
}

// Any status but 0 is false, including the -1 of a run that did not reach an exit.
bool run_sfdisk(const std::vector<std::string> &args, const FailureLog &failure, const velm::Stream &output) {
    return run_tool(sfdisk_argv(args), output, failure) == 0;
}

std::string sfdisk_command_line(const std::vector<std::string> &args) { return velm::command_line(sfdisk_argv(args)); }

}  // namespace velm::storage
