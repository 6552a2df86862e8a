/*
 * Runs sfdisk with -M1 on the disk and reduces its exit status to 0 or -1; the code that creates
 * partition 1 calls this first and stops if it fails.
 */
#include <string>

#include "common/diag.h"
#include "storage/partition/internal.h"

VELM_SOURCE_NAME("partition_table_add");

// Writes the MS-DOS table signature; entries already there stay.
extern "C" int VELMPartitionTableAdd(const char *szDisk) {
    if (!velm::storage::is_disk_argument(szDisk)) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    int status = velm::storage::run_sfdisk({"-M1", szDisk});
    if (status != 0) {
        VELM_LOG(LOG_ERR, "Failed to add ms-dos signature to %s, err=%d", szDisk, status);
        return -1;
    }
    return 0;
}
