// Private helpers of the md RAID code (also used by the partition code,
// which runs the same kind of outside tools).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velm/storage/raid.h"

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

struct RaidInfoDeleter {
    void operator()(RAID_INFO *p) const { VELMRaidInfoFree(p); }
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

// The level flag of an md level (0 raid0, 1, 5, 6, 10, -1 linear); 0 for
// any other level.
constexpr int md_level_flag(int mdLevel) {
    switch (mdLevel) {
    case 0: return RAID_LEVEL_RAID0;
    case 1: return RAID_LEVEL_RAID1;
    case 5: return RAID_LEVEL_RAID5;
    case 6: return RAID_LEVEL_RAID6;
    case 10: return RAID_LEVEL_RAID10;
    case -1: return RAID_LEVEL_LINEAR;
    default: return 0;
    }
}

// Parses "/dev/md%d"; -1 when the path does not have that form.
int md_number_of(const char *path);

// Reads the first line of a small attribute file (newline removed) into
// `line`; 0, or -1 with the error record set (0x0900 open, 0x0A00 empty).
int read_attribute_line(const std::string &path, size_t max, std::string &line);

// The sync action of an array, from its sysfs "sync_action": 0 idle,
// 1 frozen, 2 reshape, 3 resync, 4 check, 5 repair, 6 recover; -1 on failure.
int raid_sync_action_get(int mdNum);

// The md number named by a device's superblock: 1 and the number, 0 when the
// device has none, -1 on failure.
int superblock_md_number(const std::string &device, int *mdNum);

}  // namespace velm::storage
