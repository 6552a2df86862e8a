// Where the extended partition that holds the logical data partitions lies.
#include "storage/partition/internal.h"

namespace {
constexpr uint64_t kCylinder = 16065;  // 255 heads x 63 sectors
}  // namespace

// Whole cylinders of what the reserved area leaves, then a multiple of 32
// sectors.
extern "C" uint64_t VELMPartitionExtendedSize(uint64_t diskSize, int version) {
    const uint64_t reserved = velm::storage::partition_reserved_sectors(version);
    const uint64_t remaining = diskSize > reserved ? diskSize - reserved : 0;
    return remaining / kCylinder * kCylinder / 32 * 32;
}

// sfdisk places it the row's gap after partition 2.
extern "C" uint64_t VELMPartitionExtendedStart(const PARTITION_LAYOUT *pLayout) {
    if (!pLayout) return 0;
    return pLayout->check[1].start + pLayout->check[1].size + pLayout->gapBeforeData;
}
