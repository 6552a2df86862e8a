#include "storage/raid/internal.h"

// Room that md keeps on each member beyond the data.
extern "C" uint64_t VELMRaidReservedSizeGet(void) {
    return 65536;
}
