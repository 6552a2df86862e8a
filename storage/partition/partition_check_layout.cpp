/*
 * Recognises a system disk by its first two partitions: start, size and id are read with
 * RCPartitionConfigs and compared with the rows of gPartitionLayoutTable. One row for the same
 * raid and buildin values has to agree exactly in all six numbers. The answer is then 1 with that
 * row's version; otherwise it is 0 and *pVersion stays as it was.
 */
#include "common/diag.h"
#include "storage/partition/internal.h"

VELM_SOURCE_NAME("partition_check_layout");

// Whether the disk's partitions 1 and 2 are those of a built-in layout.
extern "C" int VELMPartitionCheckLayout(const char *szDisk, int raid, int *pVersion) {
    if (szDisk == nullptr) return 0;
    PARTITION_CHECK found[2]{};
    for (int part = 1; part <= 2; ++part) {
        uint64_t start = 0;
        int id = 0;
        uint64_t size = RCPartitionConfigs(part, szDisk, &start, &id);
        if (size == ~0ULL) {
            VELM_LOG(LOG_DEBUG, "%s: dont contain partition [%d]", szDisk, part);
            return 0;
        }
        found[part - 1] = {start, size, static_cast<uint32_t>(id)};
    }
    const uint32_t buildin = velm::storage::partition_model_buildin();
    for (const PARTITION_LAYOUT &layout : gPartitionLayoutTable) {
        // Version 7 without RAID has two rows with different sizes, one per buildin value, so the
        // model decides which of them counts.
        if (static_cast<int>(layout.raid) != raid || layout.buildin != buildin) continue;
        bool match = true;
        for (int i = 0; i < 2; ++i) {
            const PARTITION_CHECK &want = layout.check[i];
            match = match && want.start == found[i].start && want.size == found[i].size && want.id == found[i].id;
        }
        if (match) {
            if (pVersion != nullptr) *pVersion = static_cast<int>(layout.version);
            return 1;
        }
    }
    return 0;
}
