/*
 * Adds data partitions from number 5 up, each at an explicit start sector worked out from the
 * partition before it. Number 5 is special: start_logical_set first deletes partitions 3 to 128
 * and, on an MS-DOS table, makes the extended partition 3 that holds the logical ones. Calls must
 * go in rising order, as a later number reads its predecessor back from the disk. Calling again
 * for 5 drops the data partitions made so far.
 */
#include <string>

#include "common/diag.h"
#include "storage/partition/internal.h"
#include "velm/core/conf.h"
#include "velm/storage/disk.h"
#include "velm/storage/ha.h"

VELM_SOURCE_NAME("partition_logical_create");

namespace {

using namespace velm::storage;

// Partition 5 opens the logical set: the data partitions go, and on an
// MS-DOS table an extended partition 3 takes the disk after the reserved
// area, whole cylinders and a multiple of 32 sectors.
int start_logical_set(const char *disk, const PARTITION_LAYOUT &layout, int version, int table) {
    VELMPartitionClean(disk, PARTITION_CLEAN_DATA);
    if (table != PARTITION_TABLE_MSDOS) return 0;
    uint64_t size = 0;
    // A result of 0 is a failure here as well as a negative one.
    int rc = VELMDiskSizeGet(disk, &size);
    if (rc <= 0) {
        VELM_LOG(LOG_ERR, "failed to get disk size: %s, ret = %d", disk, rc);
        VELM_LOG(LOG_ERR, "Failed to get ext partition size [%s], size=%llu", disk, 0ULL);
        return -1;
    }
    const uint64_t reserved = partition_reserved_sectors(version);
    const uint64_t remaining = size > reserved ? size - reserved : 0;
    // For version 7 and a disk of 20000000 sectors, 10562816 remain after the reserved area. That
    // is 657 whole cylinders, or 10554705 sectors, cut to 10554688 as a multiple of 32.
    const uint64_t extended = VELMPartitionExtendedSize(size, version);
    VELM_LOG(LOG_DEBUG, "disk %s, size: %llu, reserved: %llu, after cylin: %llu", disk,
             static_cast<unsigned long long>(remaining), static_cast<unsigned long long>(reserved),
             static_cast<unsigned long long>(extended));
    // Zero means that less than one cylinder remains beyond the reserved area.
    if (extended == 0) {
        VELM_LOG(LOG_ERR, "Failed to get ext partition size [%s], size=%llu", disk, 0ULL);
        return -1;
    }
    const bool created = run_sfdisk({"-N3", "-E", "-uS", "-q", "-f", "-j" + u64_text(layout.gapBeforeData),
                                     "-z" + u64_text(extended), "-tf", "-F", disk},
                                    VELM_SFDISK_FAILURE_LOG);
    return created ? 0 : -1;
}

}  // namespace

// Creates logical data partition `partNo` (5 and up) right after the one
// before it.
extern "C" int VELMPartitionLogicalCreate(const char *szDisk, const int *pLayout, int partNo, uint64_t size, int id) {
    if (!is_disk_argument(szDisk) || pLayout == nullptr || partNo < 5) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    VELM_LOG(LOG_ERR, "partition layout: %d", *pLayout);
    int row = VELMPartitionLayoutFind(*pLayout, VLIBCConfSupportRaid());
    if (row < 0) {
        VELM_LOG(LOG_ERR, "Failed to get partition layout: version=%d", *pLayout);
        return -1;
    }
    const PARTITION_LAYOUT &layout = gPartitionLayoutTable[row];
    int table = 0;
    if (VELMPartitionTableTypeGet(szDisk, &table) < 0) {
        VELM_LOG(LOG_ERR, "Failed to get partition layout of '%s'", szDisk);
        return -1;
    }
    int previous = partNo - 1;
    if (partNo == 5) {
        if (start_logical_set(szDisk, layout, *pLayout, table) < 0) return -1;
        // Partition 5 has no logical partition before it, so it is measured from the extended
        // partition 3, or from system partition 2 on a GUID table.
        if (table == PARTITION_TABLE_MSDOS) {
            previous = 3;
        } else if (table == PARTITION_TABLE_GPT) {
            previous = 2;
        } else {
            VELM_LOG(LOG_ERR, "bad partition type: %d", table);
            return -1;
        }
    }
    uint64_t prev_start = 0;
    // The predecessor is read from the disk, not computed, so its real place and size count. The
    // id is not needed.
    uint64_t prev_size = RCPartitionConfigs(previous, szDisk, &prev_start, nullptr);
    if (prev_size == ~0ULL) {
        VELM_LOG(LOG_ERR, "Failed to RCPartitionConfigs: %d", previous);
        return -1;
    }
    uint64_t start;
    if (partNo == 5 && table == PARTITION_TABLE_MSDOS) {
        // Partition 5 lies inside partition 3, so the size of partition 3 is not added. With the
        // extended partition at 9437184 the start is 9453280.
        start = prev_start + kLogicalPartitionGap;
    } else if (partNo == 5) {
        // No extended partition covers the data gap here, so it is added. Version 7 with buildin 0
        // gives 4980736 + 16096 + 262144 + 4194304 = 9453280, the same sector as on an MS-DOS
        // table.
        start = prev_start + kLogicalPartitionGap + layout.gapBeforeData + prev_size;
    } else {
        start = prev_start + kLogicalPartitionGap + prev_size;
    }

    uint64_t ha_size = VELMHAIsRunning() == 1 ? VELMHADlGetPartitionSize(szDisk, 2) : 0;
    // A size from high availability wins over the caller's; -1 is passed when both are 0.
    std::string size_text = ha_size != 0 ? u64_text(ha_size) : size != 0 ? u64_text(size) : "-1";
    // Appending keeps the output of a failed first run next to that of the second.
    const velm::Stream log = velm::Stream::append("/var/log/partition");
    const std::vector<std::string> args{"-N" + std::to_string(partNo), "-uS", "-q", "-f", "-o" + u64_text(start),
                                        "-z" + size_text, "-t" + hex_text(static_cast<unsigned>(id)), "-F", szDisk};
    // A failed run is tried once more; only the second failure is logged.
    VELM_LOG(LOG_DEBUG, "%s", sfdisk_command_line(args).c_str());
    if (run_sfdisk(args, log) == 0) return 0;
    VELM_LOG(LOG_DEBUG, "%s", sfdisk_command_line(args).c_str());
    return run_sfdisk(args, VELM_SFDISK_FAILURE_LOG, log) ? 0 : -1;
}
