// Typing of file systems by statfs magic and by mount-table name.
#include <cstring>

#include "storage/fs/internal.h"
#include "velm/storage/fs.h"

namespace velm::storage::fs {

int type_from_magic(unsigned long magic) {
    // The mask drops a sign extension: 0xFF534D42 from a signed 32-bit field can arrive as
    // 0xFFFFFFFFFF534D42 and would match no case.
    switch (magic & 0xFFFFFFFFUL) {
        case 0x4D44: return VELM_FS_TYPE_VFAT;
        case 0xEF53:
        case 0x6969:
        case 0x01021994: return VELM_FS_TYPE_EXT3;
        case 0x9123683E: return VELM_FS_TYPE_BTRFS;
        case 0x2FC12FC1: return VELM_FS_TYPE_ZFS;
        case 0x5346544E:
        case 0x65735546: return VELM_FS_TYPE_NTFS;
        case 0xFF534D42: return VELM_FS_TYPE_CIFS;
        case 0x482B: return VELM_FS_TYPE_HFSPLUS;
        case 0x9660: return VELM_FS_TYPE_ISO9660;
        case 0x15013346: return VELM_FS_TYPE_UDF;
        case 0x24051905: return VELM_FS_TYPE_UBIFS;
        default: return -1;
    }
}

// The name must be tried first: an ext4 mount reports 0xEF53, which by magic alone gives EXT3, and
// glusterfs reports the FUSE magic 0x65735546, which gives NTFS.
int type_of_mount(const char *mnt_type, unsigned long magic) {
    if (std::strcmp(mnt_type, "ext4") == 0) return VELM_FS_TYPE_EXT4;
    if (std::strcmp(mnt_type, "fuse.glusterfs") == 0) return VELM_FS_TYPE_GLUSTERFS;
    return type_from_magic(magic);
}

}  // namespace velm::storage::fs
