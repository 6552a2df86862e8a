/*
 * Copies the system images of the update package into a folder on the system partition. The file
 * names are fetched first, then the partition is mounted, its free space measured, the image
 * folder emptied and remade, and the images copied one by one. PatchFiles carries the names
 * through these steps. The entry point returns nothing, so a failure shows only in the log, and
 * the unmount follows however the copy steps ended.
 */
#include <sys/stat.h>
#include <sys/statfs.h>

#include <cerrno>
#include <string>

#include "common/diag.h"
#include "updater/flash_internal.h"
#include "velm/core/proc.h"
#include "velm/storage/disk.h"
#include "velm/updater/placement.h"

VELM_SOURCE_NAME("updater");

namespace {

using velm::updater::flash::package_path;

constexpr char kRootMountPoint[] = "/tmpRoot";
constexpr char kImageFolder[] = "/.velm/patch";

// The names lie in one buffer as slots of UPDT_PATCH_FILE_NAME_SIZE bytes, so name i starts i
// slots in. The index is not checked; callers keep it below count.
struct PatchFiles {
    char names[1024] = {};
    int count = 0;
    const char *operator[](int i) const { return names + i * UPDT_PATCH_FILE_NAME_SIZE; }
};

// Bytes left on the mounted system partition once the images are there.
bool space_left(const PatchFiles &files, long long &left) {
    struct statfs st;
    if (statfs(kRootMountPoint, &st) != 0) {
        VELM_LOG(LOG_ERR, "failed to statfs %s", kRootMountPoint);
        return false;
    }
    left = static_cast<long long>(st.f_bavail) * static_cast<long long>(st.f_bsize);
    for (int i = 0; i < files.count; ++i) {
        const std::string file = package_path(files[i]);
        struct stat image;
        if (stat(file.c_str(), &image) != 0) {
            VELM_LOG(LOG_ERR, "can't stat file %s", file.c_str());
            break;
        }
        // st_blocks counts units of 512 bytes whatever the file system's block size: an image of
        // 2048 blocks takes 1048576 bytes off. The result is signed and may drop below zero.
        left -= static_cast<long long>(image.st_blocks) * 512;
    }
    return true;
}

// The folder is emptied with "rm -rf" below the mounted partition: its
// parent must be a real directory there, not a link that would carry the
// removal and the copies somewhere else.
bool parent_is_plain_directory(const std::string &folder) {
    const std::string parent = folder.substr(0, folder.rfind('/'));
    struct stat st;
    // lstat does not follow a link, so a linked parent fails the directory test. A missing parent
    // passes, since mkdir -p creates it later.
    if (lstat(parent.c_str(), &st) != 0) return errno == ENOENT;
    return S_ISDIR(st.st_mode);
}

// Empties and remakes the image folder; false when it could not be made.
bool make_image_folder(const std::string &folder) {
    if (!parent_is_plain_directory(folder)) {
        VELM_LOG(LOG_ERR, "fail to make velm boot folder (%s).", folder.c_str());
        return false;
    }
    int status = VLIBCExecWait("/bin/rm", "-rf", folder.c_str(), static_cast<char *>(nullptr));
    // A failed removal is only logged; the result of mkdir decides whether the copy goes on.
    if (status != 0)
        VELM_LOG(LOG_ERR, "fail to clear velm boot folder (%s). WEXITSTATUS()=%d", folder.c_str(), status);
    status = VLIBCExecWait("/bin/mkdir", "-p", folder.c_str(), static_cast<char *>(nullptr));
    if (status != 0) {
        VELM_LOG(LOG_ERR, "fail to create velm boot folder (%s). WEXITSTATUS()=%d", folder.c_str(), status);
        VELM_LOG(LOG_ERR, "fail to make velm boot folder (%s).", folder.c_str());
        return false;
    }
    return true;
}

// Stops at the first image that fails; those copied before it stay in the folder.
bool copy_images(const PatchFiles &files, const std::string &folder) {
    for (int i = 0; i < files.count; ++i) {
        const std::string file = package_path(files[i]);
        const int status = VLIBCExecWait("/bin/cp", "-f", file.c_str(), folder.c_str(), static_cast<char *>(nullptr));
        if (status != 0) {
            VELM_LOG(LOG_ERR, "fail to backup image files. file(%s), to path(%s), WEXITSTATUS()=%d", file.c_str(),
                     folder.c_str(), status);
            VELM_LOG(LOG_ERR, "fail to back up image to %s", folder.c_str());
            return false;
        }
    }
    VELM_LOG(LOG_ERR, "successfully backup image for System Migration in path (%s).", folder.c_str());
    return true;
}

// Steps of the copy once the file names are known; the caller unmounts.
void copy_to_system_partition(const PatchFiles &files) {
    char device[32] = "";
    if (VELMDiskSysDevicePathGet(device, sizeof(device)) < 0 || UPDTMountRoot(device, kRootMountPoint) != 0) {
        VELM_LOG(LOG_ERR, "fail to mount root partition at %s", kRootMountPoint);
        return;
    }
    long long left = 0;
    if (!space_left(files, left)) {
        VELM_LOG(LOG_ERR, "not enough space for backup velm image.");
        return;
    }
    // The space was measured before the folder is emptied, so images from an earlier run still
    // count as used. With 10 MB free and 12 MB to copy, left is -2 MB, yet removing 5 MB of old
    // images makes room.
    if (left < 0) VELM_LOG(LOG_ERR, "not enough space.");  // the copy is tried anyway
    const std::string folder = std::string(kRootMountPoint) + kImageFolder;
    if (make_image_folder(folder)) copy_images(files, folder);
}

}  // namespace

extern "C" void UPDTCopySystemImages(void) {
    PatchFiles files;
    if (VELMSystemPatchFileGet(files.names, sizeof(files.names), &files.count) != 0) {
        VELM_LOG(LOG_ERR, "fail to get system patch file names");
        return;
    }
    copy_to_system_partition(files);
    UPDTUmount(kRootMountPoint);
}
