/*
 * Finds the first mount-table entry at exactly the given directory and returns its type as the
 * position of the name in kTypeNames, which must therefore stay in VELM_FS_TYPE order.
 */
#include <cstring>
#include <string>

#include "common/diag.h"
#include "storage/fs/internal.h"
#include "velm/storage/fs.h"

VELM_SOURCE_NAME("fs_is_in_mount_table");

using namespace velm::storage::fs;

int velm::storage::fs::is_in_mount_table(const char *path, const char *szDir) {
    if (!szDir || !*szDir) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    // The table holds no trailing slashes: "/volume1/" is looked up as "/volume1", while "/" stays
    // whole.
    std::string dir = szDir;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    MountTableOwner table = open_mount_table(path);
    if (!table) return VLIBC_FAIL(VELMERR_OPEN);
    while (mntent *m = getmntent(table.get())) {
        if (dir != m->mnt_dir) continue;
        for (int i = 0; i < 12; ++i)
            if (std::strcmp(m->mnt_type, kTypeNames[i]) == 0) return i;
        return VELM_FS_TYPE_NOT_IN_TABLE;
    }
    return VELM_FS_NOT_MOUNT_POINT;
}

int VELMFSIsInMountTable(const char *szDir) { return is_in_mount_table(kMountTable, szDir); }
