// Reading and writing the block of a whole space through its disks.
#include <cstdio>

#include "common/diag.h"
#include "storage/space/internal.h"

// Reads a space's block by asking its disks one after another until one has it, and writes or
// removes it on all the disks that the enumeration gives. A read gives 1 for a block found, 0 for
// none and -1 when nothing could be read, so that callers can tell an absent block from an unknown
// one. Removal takes the same path as writing, with an empty block.
VELM_SOURCE_NAME("space_block");

using namespace velm::storage::space;

extern "C" int VELMSpaceRaidBlockGet(const RAID_INFO *pRaid, VELM_BLOCK *pBlock) {
    if (pRaid == nullptr || pBlock == nullptr) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    // Working members first; when none can be read at all the block is
    // unknown (-1), not absent: the array would otherwise drop out of the map.
    bool answered = false;
    for (const RAID_DISK *member : velm::storage::members_in_read_order(pRaid->pDisks)) {
        int rc = VELMSpaceDiskBlockGet(member->szName, pBlock);
        // The first block found wins; asking further members would read into the same record
        // again.
        if (rc == 1) return 1;
        if (rc < 0) {
            VELM_LOG(LOG_ERR, "Failed to get VELM-block of '%s'", member->szName);
        } else {
            answered = true;
        }
    }
    // One readable member without a block is enough for 0: with results -1 and 0 the answer is 0,
    // with -1 and -1 it is -1. An array that lists no members gives 0.
    return answered || pRaid->pDisks == nullptr ? 0 : -1;
}

extern "C" int VELMSpaceBlockGet(const SPACE_INFO *pSpace, VELM_BLOCK *pBlock) {
    if (pSpace == nullptr || pBlock == nullptr) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    // A space directly on a disk has its block read from that device; its array list is not looked
    // at.
    if (pSpace->deviceKind == SPACE_DEVICE_DISK) {
        const int rc = VELMSpaceDiskBlockGet(pSpace->szDevice, pBlock);
        return rc < 0 ? -1 : rc == 1 ? 1 : 0;
    }
    bool answered = false, asked = false;
    for (const RAID_LIST *node = pSpace->pRaidList; node; node = node->pNext) {
        // A node without a record does not count as asked, so a space with only such nodes gives
        // 0, not -1.
        if (node->pInfo == nullptr) continue;
        asked = true;
        int rc = VELMSpaceRaidBlockGet(node->pInfo, pBlock);
        if (rc == 1) return 1;
        if (rc < 0) {
            VELM_LOG(LOG_ERR, "failed to get RAID block of [%s]", node->pInfo->szPath);
        } else {
            answered = true;
        }
    }
    return answered || !asked ? 0 : -1;
}

namespace {

// The space's whole disks, or null after logging.
velm::SzListOwner space_disks(const SPACE_INFO *space) {
    velm::SzListOwner disks(VLIBCSzListAlloc(128));
    if (!disks) {
        VELM_LOG(LOG_ERR, "Failed to alloc space disks, errno=0x%X", VLIBCErrGet());
        return {};
    }
    int rc = VELMSpaceDiskEnum(space, disks.addr());
    if (rc < 0) {
        VELM_LOG(LOG_ERR, "Failed to enum disks of space '%s'", space->szDevice);
        return {};
    }
    // Null means failure only: an enumeration that finds no disk still returns a list, an empty
    // one.
    return disks;
}

}  // namespace

extern "C" int VELMSpaceBlockSet(const SPACE_INFO *pSpace, const VELM_BLOCK *pBlock) {
    if (pSpace == nullptr || pBlock == nullptr) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    velm::SzListOwner disks = space_disks(pSpace);
    if (!disks) return -1;
    if (VELMSpaceDiskBlockSet(disks.get(), pBlock) < 0) {
        VELM_LOG(LOG_ERR, "Failed to set disk block of space '%s'", pSpace->szDevice);
        return -1;
    }
    return 0;
}

extern "C" int VELMSpaceDiskBlockRemove(const VLIBCSzList *pDisks) {
    if (pDisks == nullptr) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    // A fresh record has no magic, version 0 and no UUIDs. Writing it over the disks' blocks is
    // what removes them.
    SpaceBlockOwner cleared(VELMSpaceBlockAlloc());
    if (!cleared) {
        VELM_LOG(LOG_ERR, "Failed to alloc velm block");
        return -1;
    }
    if (VELMSpaceDiskBlockSet(pDisks, cleared.get()) < 0) {
        VELM_LOG(LOG_ERR, "Failed to clean velm block");
        return -1;
    }
    return 0;
}

extern "C" int VELMSpaceBlockRemove(const SPACE_INFO *pSpace) {
    if (pSpace == nullptr) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    velm::SzListOwner disks = space_disks(pSpace);
    if (!disks) return -1;
    if (VELMSpaceDiskBlockRemove(disks.get()) < 0) {
        VELM_LOG(LOG_ERR, "Failed to remove velm-block of space '%s'", pSpace->szDevice);
        return -1;
    }
    return 0;
}
