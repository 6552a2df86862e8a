/*
 * Decides whether a space record meets a filter, and finds the first record in a list that does.
 * Each condition is a pointer in the filter: a null one is not asked, and the set ones must hold
 * together. The list search runs the matcher on one node after another and hands back a pointer
 * into the caller's list, not a copy.
 */
#include "common/diag.h"
#include "storage/space/internal.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("space_filter_match");

namespace {

bool has_raid_path(const SPACE_INFO *s, const char *path) {
    for (const RAID_LIST *node = s->pRaidList; node; node = node->pNext)
        if (node->pInfo != nullptr && strcmp(node->pInfo->szPath, path) == 0) return true;
    return false;
}

bool on_disk(const SPACE_INFO *s, const char *disk) {
    switch (s->deviceKind) {
    case SPACE_DEVICE_HYBRID:
    case SPACE_DEVICE_NORMAL:
    case SPACE_DEVICE_LARGE:
    case SPACE_DEVICE_MIXED:
    case SPACE_DEVICE_MULTI: {
        RAID_SEARCH search{const_cast<char *>(disk), nullptr, nullptr, RAID_SEARCH_MEMBER_DISK};
        return VELMRaidListSearch(s->pRaidList, &search, nullptr) == 1;
    }
    case SPACE_DEVICE_DISK: {
        char a[128], b[128];
        // Both names lose their partition number before the compare, so two partitions of one disk
        // match. A failed cut on either side counts as no match.
        return VELMDiskPartitionNumRemove(s->szDevice, a, sizeof a) == 0 &&
               VELMDiskPartitionNumRemove(disk, b, sizeof b) == 0 && strcmp(a, b) == 0;
    }
    default: return true;
    }
}

}  // namespace

extern "C" int VELMSpaceFilterMatch(const SPACE_FILTER *f, const SPACE_INFO *s) {
    if (f == nullptr || s == nullptr) return 0;
    if (f->pTypeMask != nullptr && (s->type & *f->pTypeMask) == 0) return 0;
    if (f->szRaidPath != nullptr && !has_raid_path(s, f->szRaidPath)) return 0;
    if (f->szPath != nullptr) {
        // A pool offers no path of its own: a path never names one.
        if (s->type == SPACE_TYPE_POOL || strcmp(s->szPath, f->szPath) != 0) return 0;
    }
    if (f->szDevice != nullptr && strcmp(s->szDevice, f->szDevice) != 0) return 0;
    // A record whose device equals its own reference fails here whatever reference is asked for;
    // building_record fills pools that way.
    if (f->szReference != nullptr &&
        (strcmp(s->szDevice, s->szReference) == 0 || strcmp(s->szReference, f->szReference) != 0))
        return 0;
    if (f->szVgUuid != nullptr && (s->pVg == nullptr || strcmp(s->pVg->szUuid, f->szVgUuid) != 0)) return 0;
    if (f->szDisk != nullptr && !on_disk(s, f->szDisk)) return 0;
    if (f->pState != nullptr && s->status.state != *f->pState) return 0;
    if (f->szVgPath != nullptr && (s->pVg == nullptr || strcmp(s->pVg->szPath, f->szVgPath) != 0)) return 0;
    return 1;
}

// Returns 1 on a hit, 0 on none and -1 without a filter. *ppFound is written only on a hit.
extern "C" int VELMSpaceInfoSearch(SPACE_INFO *pList, const SPACE_FILTER *pFilter, SPACE_INFO **ppFound) {
    if (pFilter == nullptr) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    for (SPACE_INFO *s = pList; s; s = s->pNext) {
        if (!VELMSpaceFilterMatch(pFilter, s)) continue;
        if (ppFound != nullptr) *ppFound = s;
        return 1;
    }
    return 0;
}
