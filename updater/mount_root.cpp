#include <cstring>

#include "common/diag.h"
#include "velm/core/proc.h"
#include "velm/storage/fs.h"
#include "velm/updater/placement.h"

VELM_SOURCE_NAME("updater");

namespace {

// A tool's exit status; a tool that could not run or was killed is a failure.
int exit_status(int status) { return status == 0 ? 0 : (status > 0 ? status : 1); }

bool mounted_there(const char *szDevice, const char *szMountPoint) {
    FS_INFO *info = nullptr;
    const bool there = FSInfoGet(szMountPoint, &info) >= 0 && info && strcmp(info->device, szDevice) == 0;
    FSInfoFree(info);
    return there;
}

}  // namespace

extern "C" int UPDTMountRoot(const char *szDevice, const char *szMountPoint) {
    if (!szDevice || !szMountPoint) return -1;
    // Device and mount point go to the tools as arguments, never through a
    // shell line.
    int status = exit_status(VLIBCExecWait("/bin/mkdir", "-p", szMountPoint, static_cast<char *>(nullptr)));
    if (status != 0) {
        VELM_LOG(LOG_ERR, "fail to make directory :%s", szMountPoint);
        return status;
    }
    if (mounted_there(szDevice, szMountPoint)) {
        VELM_LOG(LOG_ERR, "already mounted. dev=%s, path=%s", szDevice, szMountPoint);
        return 0;
    }
    status = exit_status(VLIBCExecWait("/bin/mount", szDevice, szMountPoint, static_cast<char *>(nullptr)));
    if (status != 0) VELM_LOG(LOG_ERR, "mount root partition failed. devPath=%s, path=%s", szDevice, szMountPoint);
    return status;
}

extern "C" int UPDTUmount(const char *szPath) {
    if (!szPath) return -1;
    return exit_status(VLIBCExecWait("/bin/umount", "-f", szPath, static_cast<char *>(nullptr)));
}
