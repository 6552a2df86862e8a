// The built-in system-disk layouts and what goes with them.
#include "common/diag.h"
#include "storage/partition/internal.h"
#include "velm/core/conf.h"

VELM_SOURCE_NAME("partition_layout_table");

namespace {
// Marks a start or size the row does not fix. It is used for partition 3, which
// VELMPartitionCheckLayout does not compare.
constexpr uint64_t kRest = ~0ULL;
// Each size goes in twice, as the size to create and the size to check, so the two cannot drift
// apart.
constexpr PARTITION_LAYOUT row(uint32_t version, uint32_t raid, uint32_t buildin, uint64_t start1, uint64_t size1,
                               uint32_t id1, uint64_t start2, uint64_t size2, uint32_t id2, uint64_t gap,
                               uint32_t id3) {
    return PARTITION_LAYOUT{version, raid, size1, size2, gap,
                            {{start1, size1, id1}, {start2, size2, id2}, {kRest, kRest, id3}}, buildin};
}
}  // namespace

// No two rows share version, raid and buildin, so a lookup has at most one answer. In each row
// partition 2 starts where partition 1 ends (63 + 273042 = 273105), which create_system relies on
// when it passes a gap of 0.
extern "C" const PARTITION_LAYOUT gPartitionLayoutTable[PARTITION_LAYOUT_COUNT] = {
    row(1, 0, 0, 63, 273042, 0x83, 273105, 787185, 0x82, 273042, 0x83),
    row(2, 0, 0, 63, 4980087, 0x83, 4980150, 1044225, 0x82, 257040, 0x83),
    row(3, 0, 0, 63, 530082, 0x83, 530145, 787185, 0x82, 16002, 0x83),
    row(5, 0, 0, 63, 722862, 0x83, 722925, 594405, 0x82, 16002, 0x83),
    row(6, 0, 0, 63, 4980087, 0x83, 4980150, 4192965, 0x82, 257040, 0x83),
    row(7, 0, 0, 256, 4980480, 0x83, 4980736, 4194304, 0x82, 262144, 0x83),
    row(1, 1, 0, 63, 1574307, 0xFD, 1574370, 787185, 0xFD, 273105, 0xFD),
    row(2, 1, 0, 63, 4980087, 0xFD, 4980150, 1044225, 0xFD, 257040, 0xFD),
    row(6, 1, 0, 63, 4980087, 0xFD, 4980150, 4192965, 0xFD, 257040, 0xFD),
    row(7, 1, 0, 256, 4980480, 0xFD, 4980736, 4194304, 0xFD, 262144, 0xFD),
    row(7, 0, 1, 256, 2097152, 0x83, 2097408, 3145728, 0x82, 262144, 0x83),
};

namespace velm::storage {

// The default equals the end of partition 2 plus the data gap in version 7 with buildin 0: 4980736
// + 4194304 + 262144 = 9437184, or 0x900000. Versions 3 and 5 get it too, though their system
// partitions end sooner.
uint64_t partition_reserved_sectors(int version) {
    switch (version) {
    case 1: return 2634660;
    case 2: return 6281415;
    case 6: return 9430155;
    default: return 0x900000;
    }
}

// Only a result of 1 selects the buildin rows; any other result, a failure included, counts as 0.
uint32_t partition_model_buildin() {
    return VLIBCConfDefaultsKeyIsYes("support_buildin_storage") == 1 ? 1 : 0;
}

}  // namespace velm::storage
