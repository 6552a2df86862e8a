/*
 * Asks VELMPartitionCheckLayout about the disks in turn and succeeds only when all are recognised
 * with one common version, so disks showing 7, 7 and 6 fail at the third and leave *pVersion
 * untouched.
 */
#include "common/diag.h"
#include "storage/partition/internal.h"
#include "velm/core/conf.h"

VELM_SOURCE_NAME("partition_layout_get_by_disk");

// The layout that all the disks share.
extern "C" int VELMPartitionLayoutGetByDisk(const VLIBCSzList *pDisks, int *pVersion) {
    if (pDisks == nullptr || pDisks->nItem == 0 || pVersion == nullptr) {
        VELM_LOG(LOG_ERR, "BAD PARAMETERS");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    const int raid = VLIBCConfSupportRaid();
    int last = 0;
    for (int i = 0; i < pDisks->nItem; ++i) {
        const char *disk = VLIBCSzListGet(pDisks, i);
        int version = 0;
        if (VELMPartitionCheckLayout(disk, raid, &version) != 1) {
            VELM_LOG(LOG_ERR, "Partition layout is not recognized on disk '%s'", disk);
            return -1;
        }
        // The first disk has nothing to be compared with: last is still 0 then, which is not a
        // version of any row.
        if (i > 0 && version != last) {
            VELM_LOG(LOG_ERR, "Partition layout is not the same of disk '%s' (layout version: %d), last version layout is '%d'",
                     disk, version, last);
            return -1;
        }
        last = version;
    }
    *pVersion = last;
    return 0;
}
