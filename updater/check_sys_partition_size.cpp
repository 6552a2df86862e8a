#include <linux/fs.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "common/diag.h"
#include "platform/platform.h"
#include "updater/flash_internal.h"
#include "updater/internal.h"
#include "velm/core/conf.h"
#include "velm/storage/partition.h"
#include "velm/updater/checks.h"

VELM_SOURCE_NAME("updater");

namespace {

constexpr char kDualHeadDevice[] = "/dev/velmboot4";
constexpr char kRaidDevice[] = "/dev/md0";
constexpr char kSystemDisk[] = "/dev/hda";
constexpr int64_t kSpareKB = 10240;
// The size of a resizable system partition once enlarged.
constexpr uint32_t kResizedKB = 361431;

// Sizes are held in 32 bits of KB; a larger device must not wrap to a small
// one.
uint32_t held_kb(uint64_t kb) {
    return static_cast<uint32_t>(std::min<uint64_t>(kb, std::numeric_limits<uint32_t>::max()));
}

// The block-device size of the system partition in KB; false after a logged
// failure.
bool device_size_kb(const char *device, uint32_t &kb) {
    const auto fd = velm::updater::flash::open_file(device, O_RDONLY);
    if (!fd) {
        VELM_LOG(LOG_ERR, "Failed to open [%s]", device);
        return false;
    }
    uint64_t bytes = 0;
    if (velm::platform::device_request(fd.get(), BLKGETSIZE64, &bytes) < 0) {
        VELM_LOG(LOG_ERR, "Failed to ioctl get size [BLKGETSIZE64]");
        return false;
    }
    kb = held_kb(bytes / 1024);
    return true;
}

// The size in KB of partition 1 of the system disk.
bool partition_size_kb(uint32_t &kb) {
    const uint64_t sectors = RCPartitionConfigs(1, kSystemDisk, nullptr, nullptr);
    if (sectors == ~0ULL) {
        VELM_LOG(LOG_ERR, "RCPartitionConfigs(/dev/hda1) failed");
        return false;
    }
    kb = UPDTIsSysPartitionResizable(sectors) ? kResizedKB : held_kb(sectors / 2);
    return true;
}

}  // namespace

extern "C" int UPDTCheckSysPartitionSize(int64_t requiredKB) {
    if (gIsUbifsRoot) return 1;
    uint32_t size_kb = 0;
    const char *device = VLIBCConfDefaultsKeyIsYes("support_dual_head") ? kDualHeadDevice
                         : VLIBCConfSupportRaid()                       ? kRaidDevice
                                                                        : nullptr;
    if (!(device ? device_size_kb(device, size_kb) : partition_size_kb(size_kb))) return 0;
    // Compared as size - spare so that a huge size from the package cannot
    // overflow the sum.
    if (static_cast<int64_t>(size_kb) - (kSpareKB - 1) > requiredKB) return 1;
    const int64_t wanted = requiredKB > std::numeric_limits<int64_t>::max() - kSpareKB
                               ? std::numeric_limits<int64_t>::max()
                               : requiredKB + kSpareKB;
    VELM_LOG(LOG_ERR, "System Partition is not sufficient. (%lu < %lld)", static_cast<unsigned long>(size_kb),
             static_cast<long long>(wanted));
    return 0;
}
