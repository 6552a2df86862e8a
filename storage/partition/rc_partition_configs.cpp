/*
 * Looks up one partition by having sfdisk list it and picking the numbers out of the first line.
 * RCPartitionConfigs accepts a path or a bare name and rebuilds the "/dev/" form;
 * parse_listing_line does the reading and can be used on any listing text. Both report failure as
 * kNoPartition, since 0 could be a real number.
 */
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "common/diag.h"
#include "storage/partition/internal.h"

VELM_SOURCE_NAME("rc_partition_configs");

// Start, size and id of one partition, from sfdisk's listing line
// "<device> <start> <end> <size> <id> <type name>".
extern "C" uint64_t RCPartitionConfigs(int partNo, const char *szDisk, uint64_t *pStart, int *pId) {
    constexpr uint64_t kFailed = velm::storage::kNoPartition;
    if (partNo <= 0 || szDisk == nullptr) return kFailed;
    std::string name = velm::storage::device_name_of(szDisk);
    if (name.empty()) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return kFailed;
    }
    std::string output;
    // The result of the run is not looked at: empty or unexpected output fails in the parser
    // instead.
    velm::storage::run_tool_read({velm::storage::kSfdisk, "-l", "-uS", "-N" + std::to_string(partNo), "/dev/" + name},
                                 output);
    return velm::storage::parse_listing_line(output, pStart, pId);
}

uint64_t velm::storage::parse_listing_line(const std::string &output, uint64_t *pStart, int *pId) {
    constexpr uint64_t kFailed = kNoPartition;
    std::string line = output.substr(0, output.find('\n'));
    if (line.size() > 255) line.resize(255);
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    // A type name may have several words, so six is a minimum. "/dev/sda1 256 4980735 4980480 83
    // Linux" gives start 256 and size 4980480.
    if (words.size() < 6) return kFailed;
    char *end = nullptr;
    uint64_t start = strtoull(words[1].c_str(), &end, 10);
    // The whole word has to be a number; trailing characters reject the line.
    if (*end != '\0') return kFailed;
    uint64_t size = strtoull(words[3].c_str(), &end, 10);
    // A size that reads as the failure value is no size; the caller's values stay.
    if (*end != '\0' || size == kFailed) return kFailed;
    // The id is listed in hexadecimal, so "83" is read as 131.
    long id = strtol(words[4].c_str(), &end, 16);
    if (*end != '\0') return kFailed;
    if (pStart != nullptr) *pStart = start;
    if (pId != nullptr) *pId = static_cast<int>(id);
    return size;
}
