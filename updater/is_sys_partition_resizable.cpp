/*
 * Answers yes only when two tests pass: partition 3 of the disk starts far enough in, and
 * partition 1 has exactly one of the listed sizes. A failed lookup of partition 3 counts as no.
 */
#include <cinttypes>

#include "common/diag.h"
#include "velm/storage/partition.h"
#include "velm/updater/checks.h"

VELM_SOURCE_NAME("updater");

namespace {

constexpr char kSystemDisk[] = "/dev/hda";
// Partition 3 of the early layouts starts beyond this sector, leaving room
// to grow partition 1.
constexpr uint64_t kLastShortLayoutSector = 1333331;
constexpr uint64_t kResizableSizes[] = {273042, 530082};

}  // namespace

extern "C" int UPDTIsSysPartitionResizable(uint64_t partition1Sectors) {
    uint64_t start = 0;
    if (RCPartitionConfigs(3, kSystemDisk, &start, nullptr) == ~0ULL) {
        VELM_LOG(LOG_ERR, "RCPartitionConfigs(/dev/hda3) failed");
        return 0;
    }
    // The limit itself is still refused: a start of 1333331 gives 0, while 1333332 goes on to the
    // size test.
    if (start <= kLastShortLayoutSector) {
        VELM_LOG(LOG_ERR, "System Partition is not resizeable. (%" PRIu64 ")", start);
        return 0;
    }
    for (uint64_t size : kResizableSizes) {
        if (partition1Sectors == size) return 1;
    }
    return 0;
}
