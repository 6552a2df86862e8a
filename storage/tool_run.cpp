// The outside storage tools (sfdisk, mdadm) run through the common runner,
// and the block-device name test that guards their arguments.
#include "storage/internal.h"

#include "common/name_check.h"

namespace velm::storage {

int run_tool(const std::vector<std::string> &argv, const Stream &output, std::optional<FailureLog> failure) {
    RunOptions options = RunOptions().with_out(output).with_err(Stream::output());
    options.failure_log = std::move(failure);
    return run_program(argv, options).status;
}

// `out` is replaced whatever the status, so after a failed run it may hold partial or empty text.
// Callers must look at the status first.
int run_tool_read(const std::vector<std::string> &argv, std::string &out) {
    RunResult result = run_program(argv, RunOptions().with_out(Stream::capture()));
    out = std::move(result.out);
    return result.status;
}

// Only lower-case letters, digits and '_' pass, with a letter in front: "sda1" and "md2" are
// accepted, "dm-0" is refused for its '-'.
bool is_block_device_name(std::string_view name) {
    if (!safe_name(name, 31) || name[0] < 'a' || name[0] > 'z') return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

// Because '/' is refused in the name, "/dev/mapper/x" fails here.
bool is_device_path(std::string_view path) {
    return path.starts_with("/dev/") && is_block_device_name(path.substr(5));
}

// Both "/dev/sda" and "sda" give "sda"; an empty result means the name was refused.
std::string device_name_of(std::string_view disk) {
    if (disk.starts_with("/dev/")) disk.remove_prefix(5);
    return is_block_device_name(disk) ? std::string(disk) : std::string();
}

}  // namespace velm::storage
