#include "storage/partition/internal.h"

// The row of a layout version (0 means the default) for this kind of model.
extern "C" int VELMPartitionLayoutFind(int version, int raid) {
    if (version == 0) version = PARTITION_LAYOUT_DEFAULT;
    const uint32_t buildin = velm::storage::partition_model_buildin();
    for (int i = 0; i < PARTITION_LAYOUT_COUNT; ++i) {
        const PARTITION_LAYOUT &layout = gPartitionLayoutTable[i];
        if (static_cast<int>(layout.version) == version && static_cast<int>(layout.raid) == raid &&
            layout.buildin == buildin) {
            return i;
        }
    }
    return -1;
}
