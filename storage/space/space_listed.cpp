// The lists the checks of whether a disk is in use start from, and the
// walk of a disk's partitions for md superblocks they share; each logs and
// fails when what it reads cannot be had, since a list judged without it
// could miss what holds a disk.
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/diag.h"
#include "storage/space/internal.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("space_listed");

namespace velm::storage::space {

bool spaces_on_disks(SpaceInfoOwner &spaces) {
    // An SSD cache counts as well: its disks may hold data not yet written
    // back, and wiping them would lose it.
    SPACE_INFO *raw = nullptr;
    const int mask = SPACE_TYPE_VOLUME | SPACE_TYPE_ISCSI | SPACE_TYPE_POOL | SPACE_TYPE_SSD_CACHE;
    if (VELMSpaceInfoEnumByType(mask, &raw) < 0) {
        // The owner takes the list only on success, so whatever the failed call left in raw is
        // freed here and spaces keeps what it held.
        VELMSpaceInfoFree(raw);
        VELM_LOG(LOG_ERR, "Failed to enum spaces'");
        return false;
    }
    spaces.reset(raw);
    return true;
}

bool mapped_spaces(SpaceInfoOwner &spaces) {
    SPACE_INFO *raw = nullptr;
    if (VELMSpaceMapFileParse(SPACE_MAPPING_FILE, &raw) < 0) {
        VELMSpaceInfoFree(raw);
        VELM_LOG(LOG_ERR, "failed to parse spaces of %s", SPACE_MAPPING_FILE);
        return false;
    }
    spaces.reset(raw);
    return true;
}

// True does not mean that every array was read: those that could not be are named in unknown, and
// the caller has to judge them too, as may_serve_unknown does for one disk.
bool running_arrays(RaidListOwner &arrays, std::vector<std::string> &unknown) {
    RAID_LIST *raw = nullptr;
    const int count = raid_info_enum_known(&raw, &unknown);
    // Handed over before the count is checked, so a list left by a failed call is freed as well.
    arrays.reset(raw);
    if (count < 0) {
        VELM_LOG(LOG_ERR, "Failed to enum RAID list: the disks in use are unknown");
        return false;
    }
    for (const std::string &path : unknown)
        VELM_LOG(LOG_ERR, "RAID %s cannot be read: the disks it may hold are unknown", path.c_str());
    return true;
}

// Returns 1 when the disk may belong to one of the unreadable arrays, 0 when nothing points to
// that, and -1 when it cannot be told. For each array it asks the map first, then the superblock
// of the whole disk, then those of its partitions.
int may_serve_unknown(const char *disk, const std::vector<std::string> &unknown) {
    if (unknown.empty()) return 0;
    SpaceInfoOwner spaces;
    if (!mapped_spaces(spaces)) return -1;
    for (const std::string &path : unknown) {
        if (is_system_array(path.c_str())) continue;
        const RAID_INFO *record = nullptr;
        for (const SPACE_INFO *s = spaces.get(); s && !record; s = s->pNext)
            for (const RAID_LIST *n = s->pRaidList; n && !record; n = n->pNext)
                if (n->pInfo && path == n->pInfo->szPath) record = n->pInfo;
        // Only a hit settles the matter here. A disk the map does not list may still carry a
        // superblock of the array, so the search goes on to the disk itself.
        if (record && VELMRaidDiskListSearch(record->pDisks, disk, nullptr) == 1) {
            VELM_LOG(LOG_ERR, "%s holds a member of RAID %s in the map, which cannot be read", disk, path.c_str());
            return 1;
        }
        const std::string uuid = record ? record->szUuid : "";
        const auto its = [&](const char *device, const RAID_SUPERBLOCK &sb) {
            if (sb.szUuid[0] == '\0' || is_system_array(sb.szMdPath)) return false;
            // Either the path or the UUID is enough. If the map gives /dev/md3 the UUID A, a
            // superblock naming /dev/md7 with UUID A matches, and one naming /dev/md7 with UUID B
            // does not. Without a map record uuid is empty and rules nothing out, so a superblock
            // of any array but the system ones counts.
            if (path != sb.szMdPath && !uuid.empty() && uuid != sb.szUuid) return false;
            VELM_LOG(LOG_ERR, "%s may be a member of RAID %s, which cannot be read", device, path.c_str());
            return true;
        };
        RAID_SUPERBLOCK whole{};
        const int rc = VELMRaidSuperblockGet(disk, &whole);
        if (rc < 0) {
            VELM_LOG(LOG_ERR, "Cannot examine %s: whether it serves RAID %s is unknown", disk, path.c_str());
            return -1;
        }
        if (rc == 1 && its(disk, whole)) return 1;
        const int found = partition_superblock_find(disk, its);
        // Passes on both a match (1) and an unreadable partition (-1); only 0 lets the next array
        // be tried.
        if (found != 0) return found;
    }
    return 0;
}

bool is_system_array(const char *md_path) {
    return std::strcmp(md_path, "/dev/md0") == 0 || std::strcmp(md_path, "/dev/md1") == 0;
}

// Appends pairs of device path and array UUID to out. Only an unreadable /proc/partitions makes it
// fail; a device that cannot be read is logged and left out, so a missing pair does not prove that
// there is no superblock.
bool superblocks_on_partitions(std::vector<std::pair<std::string, std::string>> &out) {
    std::ifstream listed("/proc/partitions");
    if (!listed) {
        VELM_LOG(LOG_ERR, "Cannot read /proc/partitions, errno=%m");
        return false;
    }
    std::string line;
    while (std::getline(listed, line)) {
        std::istringstream fields(line);
        std::string major, minor, blocks, name;
        // The heading of /proc/partitions also has four words, but its last one is "name", so the
        // "sd" test drops it; the blank line after it fails the extraction.
        if (!(fields >> major >> minor >> blocks >> name) || name.compare(0, 2, "sd") != 0 ||
            !is_block_device_name(name))
            continue;
        const std::string device = "/dev/" + name;
        RAID_SUPERBLOCK sb{};
        const int rc = VELMRaidSuperblockGet(device.c_str(), &sb);
        if (rc < 0) VELM_LOG(LOG_ERR, "Cannot read %s: its superblock, if any, is not known", device.c_str());
        if (rc == 1) out.emplace_back(device, sb.szUuid);
    }
    return true;
}

// The array path in the superblock is not enough: the device must also be partition 1 or 2 of this
// disk. A superblock that names /dev/md0 but sits on partition 3 is not taken for a system one.
bool is_system_superblock(const char *disk, const char *device, const RAID_SUPERBLOCK &sb) {
    if (!is_system_array(sb.szMdPath)) return false;
    for (int p : {1, 2}) {
        char part[128];
        if (VELMDiskDevicePartitionPathGet(disk, p, part, sizeof part) == 0 && std::strcmp(part, device) == 0)
            return true;
    }
    return false;
}

// Returns 1 at the first partition whose superblock satisfies match, 0 when none does, and -1 at
// the first one that cannot be read, even if a later partition would have matched.
int partition_superblock_find(const char *disk, const SuperblockMatch &match) {
    for (int p = 1; p <= SPACE_PART_LOGICAL_MAX; ++p) {
        char partition[128];
        // Partition numbers can have gaps, so a missing node skips that number instead of ending
        // the walk.
        if (VELMDiskDevicePartitionPathGet(disk, p, partition, sizeof partition) != 0 || access(partition, F_OK) != 0)
            continue;
        RAID_SUPERBLOCK sb{};
        const int rc = VELMRaidSuperblockGet(partition, &sb);
        if (rc < 0) {
            VELM_LOG(LOG_ERR, "Cannot read %s: whether %s is in use is unknown", partition, disk);
            return -1;
        }
        if (rc == 1 && match(partition, sb)) return 1;
    }
    return 0;
}

}  // namespace velm::storage::space
