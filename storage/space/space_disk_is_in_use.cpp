// Whether a disk may be taken for a new space or a growth: 1 when it holds
// part of a space, an array or the data of an array that did not start;
// -1 when that cannot be told. A state that cannot be read (a missing map,
// an array whose status cannot be asked, a disk or partition that does not
// answer) is never "free": the disk may hold the only copy of a volume.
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
// that no map names yet) has a member on one of the disks.
int held_by_running_array(const VLIBCSzList *disks) {
    RaidListOwner arrays;
    if (!running_arrays(arrays)) return -1;
    for (const RAID_LIST *n = arrays.get(); n; n = n->pNext) {
        if (n->pInfo == nullptr || is_system_array(n->pInfo->szPath)) continue;
        for (int i = 0; i < disks->nItem; ++i)
            if (VELMRaidDiskListSearch(n->pInfo->pDisks, VLIBCSzListGet(disks, i), nullptr) == 1) return 1;
    }
    return 0;
}

// The UUIDs of the arrays the map names that do not run; false when their
// state cannot be asked.
bool arrays_not_running(std::vector<std::string> &uuids) {
    SpaceInfoOwner spaces;
    if (!mapped_spaces(spaces)) return false;
    for (const SPACE_INFO *s = spaces.get(); s; s = s->pNext) {
        for (const RAID_LIST *n = s->pRaidList; n; n = n->pNext) {
            if (n->pInfo == nullptr) continue;
            const int running = VELMRaidIsDetected(n->pInfo->szPath);
            if (running == 1) continue;
            if (running < 0 && VLIBCErrGet() != VELMERR_OPEN) {
                VELM_LOG(LOG_ERR, "Cannot tell whether %s runs", n->pInfo->szPath);
                return false;
            }
            uuids.emplace_back(n->pInfo->szUuid);
        }
    }
    return true;
}

// 1 when a partition of the disk carries the superblock of one of the
// arrays, 0 none, -1 when the disk or a partition cannot be read.
int holds_array_data(const char *name, const std::vector<std::string> &uuids) {
    const std::string path = name[0] == '/' ? std::string(name) : std::string("/dev/") + name;
    const char *disk = path.c_str();
    const int fd = open(disk, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        VELM_LOG(LOG_ERR, "Cannot read disk %s, errno=%m: whether it is in use is unknown", disk);
        return -1;
    }
    close(fd);
    if (uuids.empty()) return 0;
    return partition_superblock_find(disk, [&](const char *partition, const RAID_SUPERBLOCK &sb) {
        if (std::find(uuids.begin(), uuids.end(), sb.szUuid) == uuids.end()) return false;
        VELM_LOG(LOG_ERR, "%s holds RAID %s, which does not run", partition, sb.szMdPath);
        return true;
    });
}

}  // namespace

extern "C" int VELMSpaceDiskIsInUse(const VLIBCSzList *pDisks) {
    if (!pDisks) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    int rc = held_by_space(pDisks);
    if (rc == 0) rc = held_by_running_array(pDisks);
    if (rc != 0) return rc;
    std::vector<std::string> uuids;
    if (!arrays_not_running(uuids)) return -1;
    for (int i = 0; i < pDisks->nItem; ++i) {
        rc = holds_array_data(VLIBCSzListGet(pDisks, i), uuids);
        if (rc != 0) return rc;
    }
    return 0;
}
