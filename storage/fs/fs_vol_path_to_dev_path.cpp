/*
 * Turns a path into the device behind it: a "/dev/" path is copied as it stands, without a check
 * that it exists, and other paths are matched against the "/volume" mount points, where the first
 * entry that holds the path decides.
 */
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/diag.h"
#include "storage/fs/internal.h"
#include "velm/storage/fs.h"

VELM_SOURCE_NAME("fs_vol_path_to_dev_path");

using namespace velm::storage::fs;

int VELMFSVolPathToDevPath(const char *szPath, char *szDev, int cbDev) {
    if (!szPath || !szDev || cbDev <= 0) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    if (std::strncmp(szPath, "/dev/", 5) == 0) {
        // snprintf returns the full length without the terminator, so a cbDev of 64 takes at most
        // 63 characters.
        if (std::snprintf(szDev, cbDev, "%s", szPath) >= cbDev) return VLIBC_FAIL(VELMERR_BUFFER_SMALL);
        return 0;
    }
    char resolved[PATH_MAX];
    // Links and ".." must be resolved before the text is compared with the table; a path that does
    // not exist fails here.
    if (!realpath(szPath, resolved)) return VLIBC_FAIL(VELMERR_EXEC);
    MountTableOwner table = open_mount_table();
    if (!table) return VLIBC_FAIL(VELMERR_OPEN);
    while (mntent *m = getmntent(table.get())) {
        if (std::strcmp(m->mnt_type, "aufs") == 0 || std::strncmp(m->mnt_dir, "/volume", 7) != 0) continue;
        const size_t len = std::strlen(m->mnt_dir);
        // "/volume1" holds "/volume1/x", not "/volume10".
        if (std::strncmp(resolved, m->mnt_dir, len) != 0 || (resolved[len] != '\0' && resolved[len] != '/'))
            continue;
        if (std::snprintf(szDev, cbDev, "%s", m->mnt_fsname) >= cbDev) return VLIBC_FAIL(VELMERR_BUFFER_SMALL);
        return 0;
    }
    return VLIBC_FAIL(VELMERR_NOT_FOUND);
}
