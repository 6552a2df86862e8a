// Member records and member lists.
#include <cerrno>
#include <cstdlib>

#include "common/chain.h"
#include "common/diag.h"
#include "storage/raid/internal.h"

VELM_SOURCE_NAME("raid_disk_list");

// Zeroed memory makes the record a complete list of one, since pNext is already null.
extern "C" RAID_DISK *VELMRaidDiskListAlloc(void) {
    auto *disk = static_cast<RAID_DISK *>(calloc(1, sizeof(RAID_DISK)));
    if (disk == nullptr) VELM_LOG(LOG_ERR, "Failed to alloc disk list, errno = %m");
    return disk;
}

// Inserts at the head, so a list built by repeated pushes runs in reverse order. The list takes
// over the record.
extern "C" int VELMRaidDiskListPush(RAID_DISK **ppList, RAID_DISK *pDisk) {
    if (ppList == nullptr || pDisk == nullptr) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    pDisk->pNext = *ppList;
    *ppList = pDisk;
    return 0;
}

// Callers also pass a null head, which stands for an empty list.
extern "C" void VELMRaidDiskListFree(RAID_DISK *pList) {
    velm::free_chain(pList);
}

// Counts members with at least one state bit in the mask. An empty list returns 0 and sets the
// error code; a list without a match returns 0 and leaves the code alone.
extern "C" int VELMRaidDiskCount(const RAID_DISK *pList, int stateMask) {
    if (pList == nullptr) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }
    int count = 0;
    for (; pList != nullptr; pList = pList->pNext) {
        if (pList->state & stateMask) ++count;
    }
    return count;
}

// Orders members by how usable their data is: in sync, then spare or rebuilding, then faulty or in
// error. One pass per rank keeps the list order within a rank. The pointers are borrowed and last
// only as long as the list.
std::vector<const RAID_DISK *> velm::storage::members_in_read_order(const RAID_DISK *members) {
    auto rank = [](const RAID_DISK *d) {
        if (d->state & RAID_DISK_IN_SYNC) return 0;
        return d->state & (RAID_DISK_FAULTY | RAID_DISK_ERROR) ? 2 : 1;
    };
    std::vector<const RAID_DISK *> ordered;
    for (int wanted = 0; wanted <= 2; ++wanted)
        for (const RAID_DISK *d = members; d; d = d->pNext)
            if (rank(d) == wanted) ordered.push_back(d);
    return ordered;
}
