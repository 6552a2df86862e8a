/*
 * Walks the mount table once and fills a record for each requested path that is a mount point. The
 * result array runs parallel to the input list, with null where nothing was found, and the return
 * value counts the filled entries. The caller frees each record and then the array.
 */
#include <sys/vfs.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/diag.h"
#include "storage/fs/internal.h"
#include "velm/storage/fs.h"

VELM_SOURCE_NAME("fs_info_get_all");

using namespace velm::storage::fs;

static void free_records(FS_INFO **info, int count) {
    for (int i = 0; i < count; ++i) std::free(info[i]);
    std::free(info);
}

int FSInfoGetAll(VLIBCSzList *pPaths, FS_INFO ***pppInfo) {
    if (!pPaths || !pppInfo) {
        VELM_LOG(LOG_ERR, "null input found in FSInfoGetAll()");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    *pppInfo = nullptr;
    const int count = pPaths->nItem;
    MountTableOwner table = open_mount_table();
    if (!table) {
        VELM_LOG(LOG_ERR, "Failed to open /proc/mounts, errno=%m");
        return VLIBC_FAIL(VELMERR_OPEN);
    }
    // At least one element is asked for, because calloc of zero may return null and look like a
    // lack of memory.
    auto **info = static_cast<FS_INFO **>(std::calloc(count > 0 ? count : 1, sizeof(FS_INFO *)));
    if (!info) {
        VELM_LOG(LOG_ERR, "Failed to calloc for FS_INFO pointer array");
        return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    }
    while (mntent *m = getmntent(table.get())) {
        if (std::strcmp(m->mnt_type, "aufs") == 0) continue;
        int slot = -1;
        for (int i = 0; i < count; ++i) {
            const char *path = VLIBCSzListGet(pPaths, i);
            // The match is exact, so "/data/" does not find "/data". If a path is listed twice,
            // the last position gets the record and the earlier one stays null.
            if (path && std::strcmp(path, m->mnt_dir) == 0) slot = i;
        }
        if (slot < 0) continue;
        struct statfs st {};
        if (statfs(m->mnt_dir, &st) != 0) {
            VELM_LOG(LOG_ERR, "Failed to statfs %s", m->mnt_dir);
            // A mount that cannot be queried is skipped, not fatal, and a record from an earlier
            // entry of the same path is kept.
            continue;
        }
        const int type = type_of_mount(m->mnt_type, static_cast<unsigned long>(st.f_type));
        if (type < 0) continue;
        if (!info[slot]) {
            info[slot] = static_cast<FS_INFO *>(std::calloc(1, sizeof(FS_INFO)));
            if (!info[slot]) {
                VELM_LOG(LOG_ERR, "Failed to calloc for %s", m->mnt_dir);
                VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
                // Slots still null are harmless here, since free accepts null.
                free_records(info, count);
                return -1;
            }
        }
        FS_INFO *rec = info[slot];  // a later entry of the same mount point wins
        std::snprintf(rec->path, sizeof rec->path, "%s", VLIBCSzListGet(pPaths, slot));
        std::snprintf(rec->device, sizeof rec->device, "%s", m->mnt_fsname);
        // Block counts are widened before multiplying so that large volumes do not overflow 32
        // bits; 1000 blocks of 4096 bytes give 4096000.
        rec->availSize = static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_bsize);
        rec->totalSize = static_cast<uint64_t>(st.f_blocks) * static_cast<uint64_t>(st.f_bsize);
        // Read-only is 2 and writable is 1, so both are nonzero and the field cannot be tested as
        // a plain flag.
        rec->readOnly = options_begin(m, "ro") ? 2 : 1;
        rec->type = type;
    }
    int filled = 0;
    for (int i = 0; i < count; ++i) filled += info[i] != nullptr;
    *pppInfo = info;
    return filled;
}
