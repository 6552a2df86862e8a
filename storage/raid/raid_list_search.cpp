/*
 * Walks the list in order and returns 1 at the first array that meets the filter, 0 when none
 * does. The array handed back still belongs to the list, so the caller must not free it. Each node
 * first collects its path and partition results in one flag, which the status filter is then
 * combined with. A null list finds nothing, while a null filter is an error.
 */
#include <cstring>

#include "common/diag.h"
#include "storage/raid/internal.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("raid_list_search");

namespace {

bool status_matches(const RAID_INFO *info, int wanted) {
    if (wanted == 0) return info->sync.state == RAID_SYNC_NONE;
    // An array that syncs at another level, such as RAID10, matches neither 0 nor 1.
    if (wanted == 1) {
        bool syncing = info->sync.state == RAID_SYNC_RUNNING || info->sync.state == RAID_SYNC_PENDING;
        bool redundant = info->level == RAID_LEVEL_RAID1 || info->level == RAID_LEVEL_RAID5 ||
                         info->level == RAID_LEVEL_RAID6;
        return syncing && redundant;
    }
    return false;
}

}  // namespace

// The first array that meets the filter. A status filter narrows the path
// and partition conditions when they are given, and decides alone otherwise.
extern "C" int VELMRaidListSearch(RAID_LIST *pList, const RAID_SEARCH *pSearch, RAID_INFO **ppFound) {
    if (pSearch == nullptr) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    for (RAID_LIST *node = pList; node != nullptr; node = node->pNext) {
        RAID_INFO *info = node->pInfo;
        if (info == nullptr) {
            VELM_LOG(LOG_DEBUG, "RAID_INFO is NULL");
            continue;
        }
        bool met = false;
        if (pSearch->szPath != nullptr) {
            if (pSearch->pathMode == RAID_SEARCH_ARRAY_PATH) {
                if (strcmp(info->szPath, pSearch->szPath) != 0) continue;
                met = true;
            } else if (pSearch->pathMode == RAID_SEARCH_MEMBER_DISK) {
                // A miss here does not skip the array, unlike a wrong array path: the partition
                // test below can still set met, so member disk and partition are alternatives.
                met = VELMRaidDiskListSearch(info->pDisks, pSearch->szPath, nullptr) == 1;
            }
        }
        if (pSearch->pPartNo != nullptr && info->pDisks != nullptr) {
            DISK_PATH_INFO parsed{};
            if (VELMDiskPathParse(info->pDisks->szName, &parsed) < 0) {
                VELM_LOG(LOG_DEBUG, "Failed to parse disk path: %s", info->pDisks->szName);
                continue;
            }
            if (parsed.partition == *pSearch->pPartNo) met = true;
        }
        bool constrained = pSearch->szPath != nullptr || pSearch->pPartNo != nullptr;
        bool match;
        if (pSearch->pStatus != nullptr) {
            match = status_matches(info, *pSearch->pStatus) && (!constrained || met);
        } else {
            // Without a status filter at least one condition must have been met, so an empty
            // filter matches no array.
            match = met;
        }
        if (match) {
            if (ppFound != nullptr) *ppFound = info;
            return 1;
        }
    }
    return 0;
}
