// sfdisk's listing: a line read as a partition gives start, size and id that
// read back the same from the line sfdisk would print for them, and a line
// that is not one leaves the caller's values alone.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_util.h"
#include "fuzz/targets.h"
#include "storage/partition/internal.h"

using namespace velm::fuzz;
using velm::storage::kNoPartition;
using velm::storage::parse_listing_line;

namespace {

constexpr const char *kName = "sfdisk_listing";
constexpr uint64_t kUntouched = 0x5A5A5A5A5A5A5A5AULL;

}  // namespace

int velm_fuzz_sfdisk_listing(const uint8_t *data, size_t size) {
    const std::string output(reinterpret_cast<const char *>(data), size);
    uint64_t start = kUntouched;
    int id = 0x5A5A;
    const uint64_t length = parse_listing_line(output, &start, &id);
    if (parse_listing_line(output, nullptr, nullptr) != length) fail(kName, "size depends on the out pointers");
    if (length == kNoPartition) {
        if (start != kUntouched || id != 0x5A5A) fail(kName, "a failed read changed the caller's values");
        return 0;
    }
    char line[160];
    std::snprintf(line, sizeof line, "/dev/sda1 %" PRIu64 " %" PRIu64 " %" PRIu64 " %x Linux raid autodetect\n",
                  start, start + length - 1, length, static_cast<unsigned>(id));
    uint64_t start2 = 0;
    int id2 = 0;
    if (parse_listing_line(line, &start2, &id2) != length || start2 != start || id2 != id)
        fail(kName, "printed partition read back differently");
    return 0;
}
