// What a plan may read from the members of a space: a dead disk stays
// listed by md as a faulty member, and its partition table and size cannot
// be read. Sizes and layouts come from the members that still work.
#include <string>
#include <vector>

#include "common/diag.h"
#include "storage/space/internal.h"
#include "velm/storage/disk.h"
#include "velm/storage/partition.h"

VELM_SOURCE_NAME("space_working_member");

namespace velm::storage::space {

bool member_works(const RAID_DISK *member) {
    return member != nullptr && (member->state & (RAID_DISK_FAULTY | RAID_DISK_ERROR)) == 0;
}

bool array_partition(const RAID_INFO *raid, MemberPartition &out) {
    if (raid == nullptr) return false;
    // In-sync members first: they are what the array reads its data from.
    for (const RAID_DISK *d : velm::storage::members_in_read_order(raid->pDisks)) {
        if (!member_works(d)) continue;
        DISK_PATH_INFO info{};
        char disk[32];
        if (VELMDiskPathParse(d->szName, &info) != 0 || VELMDiskPartitionNumRemove(d->szName, disk, sizeof disk) != 0) {
            VELM_LOG(LOG_ERR, "Bad disk path [%s]", d->szName);
            continue;
        }
        uint64_t start = 0;
        const uint64_t size = RCPartitionConfigs(info.partition, disk, &start, nullptr);
        if (size == ~uint64_t{0} || size == 0) {
            VELM_LOG(LOG_ERR, "Failed to get partition '%s' size", d->szName);
            continue;
        }
        out = {info.partition, disk, start, size};
        return true;
    }
    VELM_LOG(LOG_ERR, "No working member of %s tells its partition", raid->szPath);
    return false;
}

int working_disks(const SPACE_INFO *space, VLIBCSzList **list) {
    if (space == nullptr || list == nullptr || *list == nullptr) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    (*list)->sortMode = VLIBC_SZLIST_SORT;
    for (const RAID_LIST *node = space->pRaidList; node; node = node->pNext) {
        if (node->pInfo == nullptr) continue;
        for (const RAID_DISK *member = node->pInfo->pDisks; member; member = member->pNext) {
            char disk[32];
            if (!member_works(member) || VELMDiskPartitionNumRemove(member->szName, disk, sizeof disk) != 0) continue;
            if (VLIBCSzListFind(*list, disk) >= 0) continue;
            uint64_t sectors = 0;
            if (VELMDiskSizeGet(disk, &sectors) != 1) {
                VELM_LOG(LOG_ERR, "Disk %s of %s does not answer, left out", disk, node->pInfo->szPath);
                continue;
            }
            if (VLIBCSzListPush(list, disk) < 0) return -1;
        }
    }
    return (*list)->nItem;
}

}  // namespace velm::storage::space
