/*
 * Appends to the caller's existing list the mount points that pass a filter, testing each table
 * entry for aufs, then prefix, then read-write or read-only mode.
 */
#include <cstring>

#include "common/diag.h"
#include "storage/fs/internal.h"
#include "velm/storage/fs.h"

VELM_SOURCE_NAME("fs_path_enum");

using namespace velm::storage::fs;

int velm::storage::fs::path_enum(const char *path, const VELM_FS_PATH_FILTER *pFilter, VLIBCSzList **ppList) {
    if (!ppList || !*ppList) {
        VELM_LOG(LOG_DEBUG, "bad parameter");
        return -1;
    }
    MountTableOwner table = open_mount_table(path);
    if (!table) {
        VELM_LOG(LOG_DEBUG, "Failed to open /proc/mounts, errno=%m");
        return -1;
    }
    const char *prefix = pFilter ? pFilter->szPrefix : nullptr;
    // No filter or neither bit gives 0, which keeps both modes; with both bits set, an entry of
    // either mode passes.
    const int flags = pFilter ? pFilter->flags & (VELM_FS_PATH_RW | VELM_FS_PATH_RO) : 0;
    while (mntent *m = getmntent(table.get())) {
        if (std::strcmp(m->mnt_type, "aufs") == 0) continue;
        if (prefix && std::strncmp(m->mnt_dir, prefix, std::strlen(prefix)) != 0) continue;
        if (flags) {
            const bool keep = ((flags & VELM_FS_PATH_RW) && options_begin(m, "rw")) ||
                              ((flags & VELM_FS_PATH_RO) && options_begin(m, "ro"));
            if (!keep) continue;
        }
        // A failed push ends the walk with -1, and nothing here takes back the entries pushed
        // before it.
        if (VLIBCSzListPush(ppList, m->mnt_dir) < 0) return -1;
    }
    return 0;
}

int VELMFSPathEnum(const VELM_FS_PATH_FILTER *pFilter, VLIBCSzList **ppList) {
    return path_enum(kMountTable, pFilter, ppList);
}
