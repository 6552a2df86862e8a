/*
 * Builds the sfdisk runs that lay down either the system partitions or the data partition of one
 * layout row. VELMPartitionCreate settles the version, finds the row for this model, picks the ids
 * and hands over to create_system or create_data. The system partitions have to be made first,
 * since partition 3 is placed by a gap after them.
 */
#include <string>
#include <vector>

#include "common/diag.h"
#include "storage/partition/internal.h"
#include "velm/core/conf.h"
#include "velm/storage/disk.h"
#include "velm/storage/ha.h"

VELM_SOURCE_NAME("partition_create");

namespace {

using namespace velm::storage;

// The data partition 3: the size high availability asks for, else the rest
// of the disk.
int create_data(const char *disk, const PARTITION_LAYOUT &layout, unsigned id) {
    // A 0 here covers both high availability not running and no size asked for; -z-1 is then
    // passed in place of a sector count.
    uint64_t ha_size = VELMHAIsRunning() == 1 ? VELMHADlGetPartitionSize(disk, 3) : 0;
    std::vector<std::string> args{"-N3"};
    if (ha_size == 0 && VELMDiskPlatformTypeGet() == 2) args.emplace_back("-A");
    args.insert(args.end(), {"-uS", "-q", "-f", "-j" + u64_text(layout.gapBeforeData),
                             ha_size != 0 ? "-z" + u64_text(ha_size) : "-z-1", "-t" + hex_text(id), "-F", disk});
    return run_sfdisk(args, VELM_SFDISK_FAILURE_LOG) ? 0 : -1;
}

// The system partitions 1 and 2 on an empty table.
int create_system(const char *disk, const PARTITION_LAYOUT &layout, unsigned id1, unsigned id2) {
    if (VELMPartitionTableAdd(disk) < 0) {
        VELM_LOG(LOG_ERR, "Failed to partition disk %s, err=%d", disk, 255);
        return -1;
    }
    int status = run_sfdisk({"-N1", "-uS", "-q", "-f", "-j" + u64_text(layout.check[0].start),
                             "-z" + u64_text(layout.createSize1), "-t" + hex_text(id1), "-F", disk});
    if (status != 0) {
        VELM_LOG(LOG_ERR, "Failed to partition disk %s, err=%d", disk, status);
        return -1;
    }
    // A gap of 0 makes partition 2 start where partition 1 ends. In version 7 without RAID that is
    // 256 + 4980480 = 4980736, the start VELMPartitionCheckLayout expects.
    const bool created = run_sfdisk({"-N2", "-uS", "-q", "-f", "-j0", "-z" + u64_text(layout.createSize2),
                                     "-t" + hex_text(id2), "-F", disk},
                                    VELM_SFDISK_FAILURE_LOG);
    return created ? 0 : -1;
}

}  // namespace

// Creates the data partition (flag 0x2) or else the system partitions
// (flag 0x1) of a layout version (the system's when none is given).
extern "C" int VELMPartitionCreate(const char *szDisk, int flags, const int *pVersion) {
    if (!is_disk_argument(szDisk)) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    int version = 0;
    // A version of 0 passed in is not looked up on the disks; VELMPartitionLayoutFind turns it
    // into the default.
    if (pVersion != nullptr) {
        version = *pVersion;
    } else if (VELMPartitionLayoutGet(&version) < 0) {
        VELM_LOG(LOG_ERR, "Failed to get partition version");
        return -1;
    }
    const int raid = VLIBCConfSupportRaid();
    int row = VELMPartitionLayoutFind(version, raid);
    if (row < 0) {
        VELM_LOG(LOG_ERR, "Failed to get partition layout: version=%d", version);
        return -1;
    }
    const PARTITION_LAYOUT &layout = gPartitionLayoutTable[row];
    // These must equal the ids in the table's check entries, or VELMPartitionCheckLayout would not
    // recognise the disk afterwards.
    const unsigned id1 = raid ? 0xFD : 0x83, id2 = raid ? 0xFD : 0x82, id3 = raid ? 0xFD : 0x83;
    // Data is tested first, so a call with both flags makes partition 3 and leaves the system
    // partitions alone. With neither flag nothing is run and the result is 0.
    if (flags & PARTITION_CREATE_DATA) return create_data(szDisk, layout, id3);
    if (flags & PARTITION_CREATE_SYSTEM) return create_system(szDisk, layout, id1, id2);
    return 0;
}
