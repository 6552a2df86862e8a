#include <glob.h>

#include <string>

#include "common/diag.h"
#include "storage/partition/internal.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("partition_zero_superblock");

namespace {

// 1 when a running array lists the partition among its members, 0 when
// none does, -1 when md's lists cannot be read. mdadm itself keeps off a
// partition an array holds open, but an erase by name must not lean on it:
// the partition's superblock is all that array has of that member.
int serves_running_array(const std::string &device) {
    const std::string name = device.substr(device.rfind('/') + 1);
    const std::string pattern = "/sys/block/md*/md/dev-" + name;
    glob_t found{};
    const int rc = glob(pattern.c_str(), GLOB_NOSORT, nullptr, &found);
    globfree(&found);
    if (rc == 0) return 1;
    return rc == GLOB_NOMATCH ? 0 : -1;
}

}  // namespace

// Erases the md superblock of one partition of the disk; refused for a
// member of a running array, and when that cannot be told.
extern "C" int VELMPartitionZeroSuperblock(const char *szDisk, int partNo) {
    char device[128];
    if (szDisk == nullptr || partNo <= 0 || VELMDiskDevicePartitionPathGet(szDisk, partNo, device, sizeof device) < 0 ||
        !velm::storage::is_device_path(device)) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    const int serving = serves_running_array(device);
    if (serving != 0) {
        VELM_LOG(LOG_ERR, "Refusing to erase the md superblock of %s: %s", device,
                 serving > 0 ? "a running array holds it" : "whether an array holds it cannot be told");
        return -1;
    }
    return velm::storage::run_tool({"/sbin/mdadm", "--zero-superblock", device}) == 0 ? 0 : -1;
}
