#include <glob.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/diag.h"
#include "storage/partition/internal.h"
#include "velm/storage/raid.h"
#include "velm/core/conf.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("partition_layout_get");

namespace {

// The layout of the disks that carry /dev/md0 (its members "dev-sda1", ...).
int layout_of_md0_members(const glob_t &found) {
    for (size_t i = 0; i < found.gl_pathc; ++i) {
        const char *dash = strrchr(found.gl_pathv[i], '-');
        std::string disk = dash ? dash + 1 : "";
        if (disk.empty()) continue;
        disk.pop_back();  // the partition digit
        int version = 0;
        if (VELMPartitionCheckLayout(disk.c_str(), 1, &version) == 1 && version != 0) return version;
    }
    return PARTITION_LAYOUT_DEFAULT;
}

// The layout of the first internal disk that shows one; on RAID models only
// disks whose data partition serves an array numbered 0 to 99 count.
int layout_of_internal_disks(int *pVersion) {
    VLIBCSzList *disks = VLIBCSzListAlloc(1024);
    if (disks == nullptr) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    if (VELMExternalDiskPortEnum(1, &disks) < 0) {
        VLIBCSzListFree(disks);
        return -1;
    }
    if (disks->nItem == 0) {
        VLIBCSzListFree(disks);
        return 0;
    }
    const int raid = VLIBCConfSupportRaid();
    int version = 0;
    for (int i = 0; i < disks->nItem; ++i) {
        std::string path = std::string("/dev/") + VLIBCSzListGet(disks, i);
        if (VELMPartitionCheckLayout(path.c_str(), raid, &version) != 1) continue;
        if (raid) {
            // A disk whose data partition cannot be read may well carry
            // the system's layout: the answer is unknown, not the default.
            int md = -1;
            const int used = VELMRaidDiskIsUsedByRaid(path.c_str(), &md);
            if (used < 0) {
                VELM_LOG(LOG_ERR, "Cannot tell whether %s serves an array: the layout is unknown", path.c_str());
                VLIBCSzListFree(disks);
                return -1;
            }
            if (used != 1 || md < 0 || md > 99) {
                version = 0;
                continue;
            }
        }
        if (version != 0) break;
    }
    VLIBCSzListFree(disks);
    *pVersion = version != 0 ? version : PARTITION_LAYOUT_DEFAULT;
    return 0;
}

}  // namespace

// The system's layout version.
extern "C" int VELMPartitionLayoutGet(int *pVersion) {
    if (pVersion == nullptr) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    glob_t found{};
    int rc = glob("/sys/block/md0/md/dev-*", GLOB_NOSORT, nullptr, &found);
    if (rc == 0) {
        *pVersion = layout_of_md0_members(found);
        globfree(&found);
        return 0;
    }
    globfree(&found);
    if (rc != GLOB_NOMATCH) return -1;
    return layout_of_internal_disks(pVersion);
}
