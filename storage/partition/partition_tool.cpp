// Running sfdisk, and the argument forms its command lines use.
#include <cstdio>

#include "storage/partition/internal.h"

namespace velm::storage {

bool is_disk_argument(const char *disk) {
    return disk != nullptr && (is_device_path(disk) || is_block_device_name(disk));
}

std::string hex_text(unsigned v) {
    char buf[16];
    snprintf(buf, sizeof buf, "%x", v);
    return buf;
}

int run_sfdisk(const std::vector<std::string> &args, std::string &command, const velm::Stream &output) {
    std::vector<std::string> argv{kSfdisk};
    argv.insert(argv.end(), args.begin(), args.end());
    command = velm::command_line(argv);
    return run_tool(argv, output);
}

}  // namespace velm::storage
