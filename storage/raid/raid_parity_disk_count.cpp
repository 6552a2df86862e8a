/*
 * A fixed table from RAID level to fault tolerance, with -1 for a level it does not know;
 * diskCount counts only for RAID1 and RAID10.
 */
#include "common/diag.h"
#include "storage/raid/internal.h"

VELM_SOURCE_NAME("raid_parity_disk_count");

// How many members the level can lose.
extern "C" int VELMRaidParityDiskCount(int level, int diskCount) {
    switch (level) {
    case RAID_LEVEL_RAID0:
    case RAID_LEVEL_LINEAR: return 0;
    case RAID_LEVEL_RAID1: return diskCount - 1;
    case RAID_LEVEL_RAID5: return 1;
    case RAID_LEVEL_RAID6: return 2;
    // Integer division: 4 members give 2, and so do 5.
    case RAID_LEVEL_RAID10: return diskCount / 2;
    default:
        VELM_LOG(LOG_DEBUG, "bad parameters: unknown raid level='%d'", level);
        return -1;
    }
}
