/*
 * Tells whether a directory is a mount point by looking it up in the mount table.
 */
#include <unistd.h>

#include <climits>
#include <string>

#include "common/diag.h"
#include "velm/storage/fs.h"

VELM_SOURCE_NAME("fs_dir_is_mnt_point");

int VELMFSDirIsMntPoint(const char *szDir) {
    if (!szDir || !*szDir) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    std::string dir = szDir;
    // A relative path is joined to the working directory first: "data" under "/mnt" becomes
    // "/mnt/data".
    if (dir[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return VLIBC_FAIL(VELMERR_OPEN);
        std::string base = cwd;
        if (base.back() != '/') base += '/';
        dir = base + dir;
    }
    const int type = VELMFSIsInMountTable(dir.c_str());
    if (type < 0) return -1;
    return type == VELM_FS_NOT_MOUNT_POINT ? 0 : 1;
}
