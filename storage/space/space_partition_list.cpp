/*
 * Creates, chains and frees the entries of a partition plan, and turns a finished plan into a flat
 * list of device names. Each entry owns its disk list, so the two are allocated together and
 * released together.
 */
#include <cstdlib>

#include "common/chain.h"
#include "common/diag.h"
#include "velm/storage/disk.h"
#include "velm/storage/space_plan.h"

VELM_SOURCE_NAME("space_partition_list");

extern "C" SPACE_PARTITION *VELMSpacePartitionListAlloc(void) {
    auto *entry = static_cast<SPACE_PARTITION *>(std::calloc(1, sizeof(SPACE_PARTITION)));
    if (!entry) {
        VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
        return nullptr;
    }
    entry->pDisks = VLIBCSzListAlloc(128);
    if (!entry->pDisks) {
        std::free(entry);
        VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
        return nullptr;
    }
    return entry;
}

extern "C" int VELMSpacePartitionListPush(SPACE_PARTITION **ppList, SPACE_PARTITION *pEntry) {
    if (!ppList || !pEntry) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    velm::append_to_chain(ppList, pEntry);
    return 0;
}

extern "C" void VELMSpacePartitionListFree(SPACE_PARTITION *pList) {
    // The callback releases each node's disk list; freeing the chain alone would leak it.
    velm::free_chain(pList, [](SPACE_PARTITION *node) { VLIBCSzListFree(node->pDisks); });
}

extern "C" int VELMSpacePartitionDump2List(const SPACE_PARTITION *pPlan, VLIBCSzList **ppList) {
    if (!pPlan || !ppList || !*ppList) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    // An entry for partition 5 on two disks adds two partition paths, while a whole-disk entry
    // adds the disk names themselves. Names already added stay in the list when a later one fails,
    // so a caller must not use it after -1.
    for (const SPACE_PARTITION *e = pPlan; e; e = e->pNext) {
        for (int i = 0; e->pDisks && i < e->pDisks->nItem; ++i) {
            const char *disk = VLIBCSzListGet(e->pDisks, i);
            char part[16];
            if (e->partNo == SPACE_PART_WHOLE_DISK) {
                if (VLIBCSzListPush(ppList, disk) < 0) return -1;
                continue;
            }
            if (VELMDiskDevicePartitionPathGet(disk, e->partNo, part, sizeof part) != 0) {
                VELM_LOG(LOG_ERR, "Failed to get partition %d of %s", e->partNo, disk);
                return -1;
            }
            if (VLIBCSzListPush(ppList, part) < 0) return -1;
        }
    }
    return 0;
}
