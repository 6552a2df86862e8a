/*
 * Copies a RAID_INFO with its members, so that the copy and the source can be freed independently
 * with VELMRaidInfoFree. A failure part way releases what was copied and returns null.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/diag.h"
#include "storage/raid/internal.h"

VELM_SOURCE_NAME("raid_info_dup");

// A deep copy; the copy's member list runs in reverse order.
extern "C" RAID_INFO *VELMRaidInfoDup(const RAID_INFO *pInfo) {
    if (pInfo == nullptr) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return nullptr;
    }
    auto *copy = static_cast<RAID_INFO *>(malloc(sizeof(RAID_INFO)));
    if (copy == nullptr) {
        VELM_LOG(LOG_ERR, "failed to alloc, errno=%m");
        return nullptr;
    }
    memcpy(copy, pInfo, sizeof *copy);
    // memcpy also copied the source's list head. Without this reset, the copy would share the
    // source's members and freeing it would free them too.
    copy->pDisks = nullptr;
    for (const RAID_DISK *disk = pInfo->pDisks; disk != nullptr; disk = disk->pNext) {
        auto *member = static_cast<RAID_DISK *>(malloc(sizeof(RAID_DISK)));
        if (member == nullptr) {
            VELM_LOG(LOG_ERR, "failed to alloc, errno=%m");
            VELMRaidInfoFree(copy);
            return nullptr;
        }
        memcpy(member, disk, sizeof *member);
        member->pNext = copy->pDisks;
        copy->pDisks = member;
    }
    return copy;
}
