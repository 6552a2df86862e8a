/*
 * Dismantles the LVM stack on one device from the top down. It looks up the logical volume,
 * collects the mounts whose device name starts with that volume's path plus "s", unmounts and
 * removes those, and then removes the volume, the group and the physical volume. Once the teardown
 * has begun, a failed step is logged and the next one still runs.
 */
#include <mntent.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/diag.h"
#include "platform/platform.h"
#include "storage/lvm/internal.h"

VELM_SOURCE_NAME("lvm_rm_lvpath");

using namespace velm::storage;
using namespace velm::storage::lvm;

namespace {

constexpr char kMounts[] = "/proc/mounts";

// A failure is only logged: the removal goes on with what is left.
void run_best_effort(const std::vector<std::string> &argv) {
    (void)velm::run_program(argv, velm::RunOptions().with_failure_log(VELM_RUN_FAILURE_LOG("Failed to %s")));  // logged
}

struct Mount {
    std::string device, dir;
};

}  // namespace

// Tears down the LVM state on a physical volume: the mounts of its logical
// volume's snapshots, the volume, its group and the physical volume itself.
extern "C" int VELMLvmRmLvpath(const char *szPvPath) {
    if (szPvPath == nullptr) return -1;
    char lv_path[256];
    // A device without a logical volume counts as done, and its group and physical volume stay as
    // they are.
    if (VELMLvmGetLvpath(szPvPath, lv_path, sizeof lv_path) != 0) return 0;
    if (!is_lvm_arg(szPvPath) || !is_lvm_arg(lv_path)) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    // For "/dev/vg1/lv" this matches mounted devices such as "/dev/vg1/lvs1".
    const std::string prefix = std::string(lv_path) + "s";
    FILE *table = setmntent(kMounts, "r");
    if (table == nullptr) {
        VELM_LOG(LOG_ERR, "Failed to open %s", kMounts);
        return -1;
    }
    // The mounts are copied out first because getmntent reuses its storage, and because unmounting
    // would change the table while it is being read.
    std::vector<Mount> mounts;
    while (mntent *entry = getmntent(table)) {
        if (std::strcmp(entry->mnt_type, "aufs") != 0 && std::string_view(entry->mnt_fsname).starts_with(prefix))
            mounts.push_back({entry->mnt_fsname, entry->mnt_dir});
    }
    endmntent(table);
    for (const auto &m : mounts) {
        run_best_effort({"/bin/umount", "-f", "-k", m.dir});
        velm::platform::sleep_seconds(1);
        // rmdir takes only an empty directory that is not a mount point, so a failed unmount
        // cannot cost any files.
        if (rmdir(m.dir.c_str()) != 0) VELM_LOG(LOG_ERR, "Failed to rmdir(%s)", m.dir.c_str());
        run_best_effort({"/sbin/lvremove", "-f", m.device});
    }
    run_best_effort({"/sbin/lvremove", "-f", lv_path});
    std::string group = lv_path;
    size_t slash = group.rfind('/');
    if (slash == std::string::npos) {
        VELM_LOG(LOG_ERR, "szLVPath=[%s]", lv_path);
        return -1;
    }
    // Cuts "/dev/vg1/lv" down to the group path "/dev/vg1".
    group.erase(slash);
    run_best_effort({"/sbin/vgremove", "-f", group});
    run_best_effort({"/sbin/pvremove", "-f", szPvPath});
    return 0;
}
