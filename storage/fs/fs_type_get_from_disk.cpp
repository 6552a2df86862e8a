/*
 * Names a file system by the signatures on its block device, not by its mount entry's type. The
 * path is turned into a device, then one buffer is refilled at rising offsets and tested after
 * each read. The first match decides, and a failed read ends the search.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "common/diag.h"
#include "storage/internal.h"
#include "velm/storage/fs.h"

VELM_SOURCE_NAME("fs_type_get_from_disk");

namespace {

uint16_t be16(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[1] << 8 | p[0]); }
// Widening each byte before the shift keeps a high byte of 0x80 or more out of the sign bit of
// int.
uint32_t le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint32_t be32(const uint8_t *p) { return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24; }

// 0 read, -1 with the record set.
int read_at(int fd, off_t offset, uint8_t *buf, size_t len) {
    if (lseek(fd, offset, SEEK_SET) != offset) return VLIBC_FAIL(VELMERR_EXEC);
    // A short read fails too: a device with no earlier match that ends before 65536 + 256 bytes
    // gives VELMERR_READ, not VELMERR_NOT_SUPPORTED.
    if (read(fd, buf, len) != static_cast<ssize_t>(len)) return VLIBC_FAIL(VELMERR_READ);
    return 0;
}

}  // namespace

int VELMFSTypeGetFromDisk(const char *szPath) {
    if (!szPath) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    char dev[64];
    if (VELMFSVolPathToDevPath(szPath, dev, sizeof dev) != 0) return -1;
    velm::UniqueFd f(open(dev, O_RDONLY | O_CLOEXEC));
    if (f.get() < 0) return VLIBC_FAIL(VELMERR_OPEN);
    uint8_t buf[256];
    if (read_at(f.get(), 1024, buf, sizeof buf) != 0) return -1;
    const uint16_t hfs = be16(buf);
    if (hfs == 0x482B || hfs == 0x4858) return VELM_FS_TYPE_HFSPLUS;
    // ext3 and ext4 share 0xEF53 (bytes 53 EF on disk); the extents bit 0x40 in the
    // incompatible-feature word tells them apart.
    if (le16(buf + 56) == 0xEF53) return (le32(buf + 96) & 0x40) ? VELM_FS_TYPE_EXT4 : VELM_FS_TYPE_EXT3;

    if (read_at(f.get(), 65536, buf, sizeof buf) != 0) return -1;
    if (std::memcmp(buf + 64, "_BHRfS_M", 8) == 0) return VELM_FS_TYPE_BTRFS;

    if (read_at(f.get(), 135168, buf, sizeof buf) != 0) return -1;
    // The uberblock is written in the pool's own byte order.
    if (le32(buf) == 0x00BAB10C || be32(buf) == 0x00BAB10C) return VELM_FS_TYPE_ZFS;

    return VLIBC_FAIL(VELMERR_NOT_SUPPORTED);
}
