// Private helpers of the partition-layout code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/internal.h"
#include "velm/storage/partition.h"

namespace velm::storage {

inline constexpr const char *kSfdisk = "/sbin/sfdisk";

// Sectors between consecutive logical partitions (an extended boot record
// and alignment).
inline constexpr uint64_t kLogicalPartitionGap = 16096;

// Space kept ahead of the logical data partitions, by layout version.
uint64_t partition_reserved_sectors(int version);

// The layout row's built-in storage flag for this model.
uint32_t partition_model_buildin();

// A disk as the tools take it: "/dev/<name>" or a bare kernel name.
bool is_disk_argument(const char *disk);

// Runs sfdisk with these arguments (output on /dev/null unless said
// otherwise). The exit status, -1 when it did not run to an exit.
[[nodiscard]] int run_sfdisk(const std::vector<std::string> &args, const Stream &output = Stream::null());
// Same, as a step that must work: a failure is logged with `failure` (made
// with VELM_SFDISK_FAILURE_LOG at the caller's line). True when sfdisk
// exited 0.
[[nodiscard]] bool run_sfdisk(const std::vector<std::string> &args, const FailureLog &failure,
                              const Stream &output = Stream::null());
#define VELM_SFDISK_FAILURE_LOG VELM_RUN_FAILURE_LOG("Failed to [%s], err=%d")
// The command line of a run with these arguments, for log messages.
std::string sfdisk_command_line(const std::vector<std::string> &args);

// "%llu" and "%x" forms of the command lines.
inline std::string u64_text(uint64_t v) { return std::to_string(v); }
std::string hex_text(unsigned v);

// The size (sectors) of the partition on the first line of sfdisk's listing
// "<device> <start> <end> <size> <id> <type name>", with its start and id;
// ~0 when the line does not have that form.
inline constexpr uint64_t kNoPartition = ~0ULL;
uint64_t parse_listing_line(const std::string &output, uint64_t *start, int *id);

}  // namespace velm::storage
