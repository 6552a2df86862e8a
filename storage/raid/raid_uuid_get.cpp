/*
 * Asks VELMRaidInfoGet for the array's members and tries their superblocks in the order
 * members_in_read_order gives, until one yields a UUID. It returns 1 with the buffer filled and 0
 * when the information call reports no array. If there are no members or none has a UUID, it fails
 * and leaves the buffer as it was.
 */
#include <cstdio>

#include "common/diag.h"
#include "storage/raid/internal.h"

VELM_SOURCE_NAME("raid_uuid_get");

// The array's UUID, read from the superblock of a working member: one that
// is in sync if any answers.
extern "C" int VELMRaidUuidGet(const char *szArray, char *szUuid, int cbUuid) {
    if (szArray == nullptr || szUuid == nullptr || cbUuid <= 0) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    RAID_INFO *raw = nullptr;
    int rc = VELMRaidInfoGet(szArray, &raw);
    // Takes ownership before the result is checked, so every return below releases the array
    // information.
    velm::storage::RaidInfoOwner info(raw);
    if (rc < 0) {
        VELM_LOG(LOG_ERR, "Failed to get RAID info [%s], ret = %d", szArray, rc);
        return -1;
    }
    if (rc == 0) return 0;
    if (info->pDisks == nullptr) return VLIBC_FAIL(0x6100);
    for (const RAID_DISK *member : velm::storage::members_in_read_order(info->pDisks)) {
        RAID_SUPERBLOCK sb{};
        rc = VELMRaidSuperblockGet(member->szName, &sb);
        // A superblock that was read but has no UUID is passed over like a failed read, and the
        // next member is tried.
        if (rc == 1 && sb.szUuid[0] != '\0') {
            snprintf(szUuid, static_cast<size_t>(cbUuid), "%s", sb.szUuid);
            return 1;
        }
        VELM_LOG(LOG_ERR, "Disk [%s] in RAID [%s] has no RAID superblock, ret=%d", member->szName, szArray, rc);
    }
    return VLIBC_FAIL(0x6100);
}
