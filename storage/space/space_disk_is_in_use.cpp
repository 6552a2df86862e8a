// Whether a disk may be taken for a new space or a growth: 1 when it holds
// part of a space, an array, or an md superblock or space block (the data
// of an array that did not start, or of another appliance); -1 when that
// cannot be told. A state that cannot be read (a missing map, a disk or
// partition that does not answer, an array whose status cannot be asked for
// the disks it may hold) is never "free": the disk may hold the only copy
// of a volume.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "common/diag.h"
#include "storage/space/internal.h"
#include "velm/storage/disk.h"
#include "velm/storage/space_hybrid.h"

VELM_SOURCE_NAME("space_feasibility");

using namespace velm::storage::space;

namespace {

// 1 when a listed space has a member on one of the disks, 0 none, -1 unknown.
int held_by_space(const VLIBCSzList *disks) {
    if (access(SPACE_MAPPING_FILE, F_OK) != 0) {
        VELM_LOG(LOG_ERR, "Cannot read %s, errno=%m: the disks in use are unknown", SPACE_MAPPING_FILE);
        return -1;
    }
    SpaceInfoOwner spaces;
    if (!spaces_on_disks(spaces)) return -1;
    for (int i = 0; i < disks->nItem; ++i) {
        SPACE_FILTER filter{};
        filter.szDisk = const_cast<char *>(VLIBCSzListGet(disks, i));
        if (VELMSpaceInfoSearch(spaces.get(), &filter, nullptr) == 1) return 1;
    }
    return 0;
}

// 1 when a running array other than the system ones (one being built, say,
// that no map names yet) has a member on one of the disks; -1 when one of
// the disks may be a member of an array that cannot be read. Such an array
// leaves unknown only the disks it may hold: the others get their answer.
int held_by_running_array(const VLIBCSzList *disks) {
    RaidListOwner arrays;
    std::vector<std::string> unknown;
    if (!running_arrays(arrays, unknown)) return -1;
    for (const RAID_LIST *n = arrays.get(); n; n = n->pNext) {
        if (n->pInfo == nullptr || is_system_array(n->pInfo->szPath)) continue;
        for (int i = 0; i < disks->nItem; ++i)
            if (VELMRaidDiskListSearch(n->pInfo->pDisks, VLIBCSzListGet(disks, i), nullptr) == 1) return 1;
    }
    for (int i = 0; i < disks->nItem; ++i)
        if (may_serve_unknown(VLIBCSzListGet(disks, i), unknown) != 0) return -1;
    return 0;
}

}  // namespace

namespace velm::storage {

// What the disk itself says: 1 when a partition (or the whole disk) carries
// the md superblock of an array other than the system ones, or its space
// block names a space; 0 when it carries neither; -1 when the disk or a
// partition cannot be read. After a restart that lost the map, the blocks
// and superblocks are all that is left of a volume none of whose arrays
// started: they hold data until an owner erases them, whatever the map,
// or the lack of one, says.
int disk_holds_data(const char *name) {
    const std::string path = name[0] == '/' ? std::string(name) : std::string("/dev/") + name;
    const char *disk = path.c_str();
    const int fd = open(disk, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        VELM_LOG(LOG_ERR, "Cannot read disk %s, errno=%m: whether it is in use is unknown", disk);
        return -1;
    }
    close(fd);
    SpaceBlockOwner block(VELMSpaceBlockAlloc());
    if (!block) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    const int named = VELMSpaceDiskBlockGet(disk, block.get());
    if (named < 0) {
        VELM_LOG(LOG_ERR, "Cannot read the space block of %s: whether it is in use is unknown", disk);
        return -1;
    }
    if (named == 1) {
        VELM_LOG(LOG_ERR, "%s carries the space block of '%s': in use until it is erased", disk, block->szReference);
        return 1;
    }
    const auto foreign = [&](const char *device, const RAID_SUPERBLOCK &sb) {
        if (sb.szUuid[0] == '\0' || space::is_system_superblock(disk, device, sb)) return false;
        VELM_LOG(LOG_ERR, "%s carries the superblock of RAID %s (UUID %s): in use until it is erased", device,
                 sb.szMdPath, sb.szUuid);
        return true;
    };
    RAID_SUPERBLOCK whole{};
    const int rc = VELMRaidSuperblockGet(disk, &whole);
    if (rc < 0) {
        VELM_LOG(LOG_ERR, "Cannot examine %s: whether it is in use is unknown", disk);
        return -1;
    }
    if (rc == 1 && foreign(disk, whole)) return 1;
    return space::partition_superblock_find(disk, foreign);
}

}  // namespace velm::storage

extern "C" int VELMSpaceDiskIsInUse(const VLIBCSzList *pDisks) {
    if (!pDisks) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    int rc = held_by_space(pDisks);
    if (rc == 0) rc = held_by_running_array(pDisks);
    if (rc != 0) return rc;
    for (int i = 0; i < pDisks->nItem; ++i) {
        rc = velm::storage::disk_holds_data(VLIBCSzListGet(pDisks, i));
        if (rc != 0) return rc;
    }
    return 0;
}
