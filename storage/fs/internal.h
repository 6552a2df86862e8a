// Private helpers of the mounted-file-system operations.
#pragma once

#include <mntent.h>

#include <cstdio>
#include <string>

#include "common/owners.h"
#include "velm/storage/fs.h"

namespace velm::storage::fs {

inline constexpr const char *kMountTable = "/proc/mounts";

// Mount-table names, indexed by VELM_FS_TYPE.
inline constexpr const char *kTypeNames[12] = {"vfat",    "ext3", "ext4",      "btrfs", "zfs",   "ntfs",
                                               "cifs",    "hfsplus", "iso9660", "udf",  "glusterfs", "ubifs"};

// The type of a statfs magic number, or -1.
int type_from_magic(unsigned long magic);

// "/proc/mounts" through getmntent, which decodes the octal escapes of
// blanks in paths.
struct MountTableClose {
    void operator()(FILE *table) const { endmntent(table); }
};
using MountTableOwner = velm::Owner<FILE, MountTableClose>;
inline MountTableOwner open_mount_table(const char *path = kMountTable) {
    return MountTableOwner(setmntent(path, "r"));
}

inline bool options_begin(const mntent *m, const char *prefix) {
    return m->mnt_opts && std::string(m->mnt_opts).rfind(prefix, 0) == 0;
}

// VELMFSIsInMountTable and VELMFSPathEnum over the mount table at `path`.
int is_in_mount_table(const char *path, const char *dir);
int path_enum(const char *path, const VELM_FS_PATH_FILTER *pFilter, VLIBCSzList **ppList);

// The type of a mount entry: ext4 and fuse.glusterfs by name, else by magic.
int type_of_mount(const char *mnt_type, unsigned long magic);

}  // namespace velm::storage::fs
