/*
 * Decides whether an update package may be installed and returns 0 or the code of the first check
 * that fails. The package's version record is read first, because its sizes and version feed the
 * checks after it: room on the system partition, version and model of the running system, room on
 * the data volumes. A network install with its system on disk ends with a mount and a second
 * version check, and a guard object unmounts on return.
 */
#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <limits>

#include "common/diag.h"
#include "updater/internal.h"
#include "common/owners.h"
#include "velm/core/strlist.h"
#include "velm/storage/disk.h"
#include "velm/storage/fs.h"
#include "velm/storage/volume.h"
#include "velm/updater/checks.h"
#include "velm/updater/placement.h"
#include "velm/updater/version.h"
#include "velm/updater/result.h"

VELM_SOURCE_NAME("updater");

namespace {

constexpr char kRootMountPoint[] = "/tmpRoot";
constexpr int kMountFailed = UPDT_ERR_MOUNT_SYSTEM;
constexpr int kOtherModel = UPDT_ERR_OTHER_MODEL;
constexpr int kNoSpace = UPDT_ERR_NO_SPACE;
constexpr char kSystemTooSmall[] =
    "System volume is insufficient to extract upgrade patch, please backup all files and restore to factory "
    "default.";
// This is a printf format: it needs exactly one double, and the finished text has to fit the 160
// bytes of its buffer.
constexpr char kVolumeTooSmall[] =
    "Insufficient capacity for update. Please make sure the volume has at least %.2f MB available.";

// Unmounts the system partition of a network install on every way out.
class RootMount {
public:
    explicit RootMount(bool active) : active_(active) {}
    RootMount(const RootMount &) = delete;
    RootMount &operator=(const RootMount &) = delete;
    ~RootMount() {
        if (active_) UPDTUmount(kRootMountPoint);
    }

private:
    bool active_;
};

// Twice the payload, saturated: the size comes from the package.
int64_t twice(int64_t kb) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    // Comparing with half the limit before doubling avoids signed overflow, which is undefined. A
    // huge size becomes the maximum and so fails the room check instead of wrapping to a small
    // number.
    return kb > kMax / 2 ? kMax : kb < kMin / 2 ? kMin : kb * 2;
}

// The payloads go to the first internal volume with room for twice their
// size; USB and eSATA volumes are not counted against the package.
bool data_volume_has_room(int64_t package_kb) {
    velm::SzListOwner paths(VLIBCSzListAlloc(1024));
    const VELM_FS_PATH_FILTER filter{"/volume", VELM_FS_PATH_RW};
    if (!paths || VELMFSPathEnum(&filter, paths.addr()) < 0) {
        VELM_LOG(LOG_ERR, "Failed to enumerate file system path, errno=%d \n", VLIBCErrGet());
        VELM_LOG(LOG_ERR, "%s, err=%d", "CheckPackageSize", -1);
        return false;
    }
    const int64_t needed_kb = twice(package_kb);
    int external = 0;
    bool internal_seen = false;
    bool room = false;
    // Stops at the first volume with room, so external counts only the volumes passed before it.
    for (int i = 0; i < paths->nItem && !room; ++i) {
        const char *path = VLIBCSzListGet(paths.get(), i);
        int volume[2] = {0, 0};
        if (VELMVolumePathParse(path, volume) != 1 || volume[1] != VOLUME_KIND_INTERNAL) {
            ++external;
            continue;
        }
        internal_seen = true;
        // Strictly more is required: a package of 1000 KB needs over 2000 KB free.
        room = static_cast<int64_t>(VELMGetFSAvailSize(path) / 1024) > needed_kb;
    }
    // With no internal volume in the list the check passes, whatever room says.
    if (internal_seen) {
        VELM_LOG(LOG_ERR, "[%s] Find [%d] internal volume, external volume count= [%d]", "CheckPackageSize",
                 paths->nItem, external);
        if (!room) {
            char message[160];
            // Rounded up to whole megabytes: 2000 KB gives 2000 / 1024 + 1 = 2, shown as 2.00.
            snprintf(message, sizeof(message), kVolumeTooSmall, static_cast<double>(needed_kb / 1024 + 1));
            (void)velm::updater::set_extra_message(message);  // a note beside the failure returned
            VELM_LOG(LOG_ERR, "%s, err=%d", "CheckPackageSize", -1);
            return false;
        }
    }
    VELM_LOG(LOG_ERR, "%s, err=%d", "CheckPackageSize", 0);
    return true;
}

// The system on the disk of a network install must not be newer than the
// package; a disk without a readable system passes.
int check_system_on_disk(const UPDT_PATCH_VERSION &patch, int isNetworkInstall) {
    char device[32] = "";
    if (VELMDiskSysDevicePathGet(device, sizeof(device)) < 0 || UPDTMountRoot(device, kRootMountPoint) != 0) {
        VELM_LOG(LOG_ERR, "fail to mount root partition at %s", kRootMountPoint);
        return kMountFailed;
    }
    UPDT_SYS_VERSION on_disk{};
    int err = 0;
    if (UPDTGetSysVersion(kRootMountPoint, &on_disk, &err) < 0) return 0;
    // The 1 allows an equal build, so the same package can be installed again over the system on
    // the disk.
    return UPDTCheckVersion(&on_disk, &patch, isNetworkInstall, 1, &err) < 0 ? err : 0;
}

}  // namespace

extern "C" int CheckPackageSize(int isNetworkInstall, UPDT_PATCH_VERSION *pPatch) {
    if (!pPatch) {
        VELM_LOG(LOG_ERR, "bad parameters");
        return -1;
    }
    *pPatch = UPDT_PATCH_VERSION{};
    int err = 0;
    if (UPDTGetPatchVersion(gszUpdaterDir, pPatch, &err) < 0) return err;

    const bool disk_system = isNetworkInstall && !gIsUbifsRoot;
    // Has to be declared before the mount at the end. Its destructor runs once the return value is
    // computed, so the disk's version is read while still mounted.
    const RootMount unmount(disk_system);

    if (!UPDTCheckSysPartitionSize(pPatch->extractsize)) {
        (void)velm::updater::set_extra_message(kSystemTooSmall);  // a note beside the failure returned
        return kNoSpace;
    }

    UPDT_SYS_VERSION sys{};
    if (UPDTGetSysVersion("/", &sys, &err) < 0) return err;
    // Here the 0 refuses an equal build, unlike the check of the system on disk.
    if (UPDTCheckVersion(&sys, pPatch, isNetworkInstall, 0, &err) < 0) return err;

    // Compares at most 32 characters and ignores case, so names differing only in case count as
    // the same model.
    if (strncasecmp(sys.unique, pPatch->unique, 32) != 0) {
        VELM_LOG(LOG_ERR, "Org Unique = [%s], New Unique=[%s]", sys.unique, pPatch->unique);
        return kOtherModel;
    }

    if (!data_volume_has_room(pPatch->packageextractsize)) return kNoSpace;

    return disk_system ? check_system_on_disk(*pPatch, isNetworkInstall) : 0;
}
