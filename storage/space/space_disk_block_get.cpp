/*
 * Reads the space block that a disk carries at a fixed offset. The magic and version come first;
 * the version then selects a layout, and its fields are read one after another from the same
 * descriptor, so their order must match the order on disk. The result is 1 for a block read in
 * full, 0 for a disk without a live block and -1 for a failure.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/diag.h"
#include "common/owners.h"
#include "storage/space/internal.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("space_disk_block_get");

using namespace velm::storage::space;

namespace {

enum class Group { Space, Lvm, Raids };

// Serves only to pick the log line after a failed read. A field not named here counts as space
// info, so a new LVM field needs its own case.
Group group_of(BlockField f) {
    switch (f) {
    case BlockField::HasLvm:
    case BlockField::VgPath:
    case BlockField::VgUuid:
    case BlockField::PvCount: return Group::Lvm;
    case BlockField::Raids: return Group::Raids;
    default: return Group::Space;
    }
}

// Reads a count, then that many UUID slots of fixed size, and appends them to the block's list. A
// count of 0 succeeds and adds nothing; a failure half way leaves the UUIDs already added.
bool read_raids(int fd, VELM_BLOCK *block, bool swap) {
    uint32_t count = 0;
    if (!read_u32(fd, &count, swap)) return false;
    // The count comes from the disk: a damaged one must not make the reader
    // walk the rest of the disk.
    if (count > VELM_BLOCK_MAX_RAIDS) {
        VELM_LOG(LOG_ERR, "bad RAID count %u in velmblock", count);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        char uuid[VELM_BLOCK_UUID_SIZE] = {};
        if (!read_text(fd, uuid, sizeof uuid)) return false;
        if (VLIBCSzListPush(&block->pRaidUuids, uuid) < 0) return false;
    }
    return true;
}

// Reads one field at the descriptor's current position. There is no default case, so a compiler
// can warn when a new BlockField is not handled; an unhandled value ends as a failed read.
bool read_field(int fd, BlockField f, VELM_BLOCK *b, bool swap) {
    switch (f) {
    case BlockField::Type: return read_u32(fd, &b->type, swap);
    case BlockField::Reference: return read_text(fd, b->szReference, sizeof b->szReference);
    case BlockField::Reuse: return read_text(fd, b->szReuseSpaceId, sizeof b->szReuseSpaceId);
    case BlockField::Desc: return read_text(fd, b->szDesc, sizeof b->szDesc);
    case BlockField::Cross: return read_u32(fd, &b->crossEbox, swap);
    case BlockField::CacheMode: return read_u32(fd, &b->cacheMode, swap);
    case BlockField::CacheUuid: return read_text(fd, b->szCacheUuid, sizeof b->szCacheUuid);
    case BlockField::HasLvm: return read_u32(fd, &b->hasLvm, swap);
    case BlockField::VgPath: return read_text(fd, b->szVgPath, sizeof b->szVgPath);
    case BlockField::VgUuid: return read_text(fd, b->szVgUuid, sizeof b->szVgUuid);
    case BlockField::PvCount: return read_u32(fd, &b->pvCount, swap);
    case BlockField::Raids: return read_raids(fd, b, swap);
    }
    return false;
}

}  // namespace

// The caller's block is filled in place: after -1 it may hold the fields read before the failure,
// so its contents count only when the result is 1.
extern "C" int VELMSpaceDiskBlockGet(const char *szDiskPath, VELM_BLOCK *pBlock) {
    if (szDiskPath == nullptr || pBlock == nullptr) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    int port = VELMExternalDiskPortCheck(szDiskPath);
    if (port == DISK_PORT_NONE || port == DISK_PORT_BOOT) {
        VELM_LOG(LOG_ERR, "bad paramters: disk path: %s", szDiskPath);
        return -1;
    }
    // The reset comes after the first checks, so a null argument or a refused port leaves the
    // caller's block as it was.
    VELMSpaceBlockReset(pBlock);
    char disk[64];
    // The offset counts from the start of the whole disk, so a partition path such as /dev/sda3 is
    // read through /dev/sda.
    if (VELMDiskPartitionNumRemove(szDiskPath, disk, sizeof disk) != 0) {
        VELM_LOG(LOG_ERR, "bad paramters: disk path: %s", szDiskPath);
        return -1;
    }
    velm::UniqueFd fd(open(disk, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        VELM_LOG(LOG_ERR, "Failed to open path: %s, errno=%m", disk);
        return -1;
    }
    if (lseek(fd.get(), VELM_BLOCK_OFFSET, SEEK_SET) != VELM_BLOCK_OFFSET) {
        VELM_LOG(LOG_ERR, "lseek failed: %s,  msg:%m", disk);
        return -1;
    }
    if (!read_text(fd.get(), pBlock->szMagic, sizeof pBlock->szMagic)) {
        VELM_LOG(LOG_ERR, "failed to read velmblock into %s", disk);
        return -1;
    }
    // A disk without the magic is an ordinary case, not an error: nothing is logged.
    if (strcmp(pBlock->szMagic, VELM_BLOCK_MAGIC) != 0) return 0;
    if (!read_u32(fd.get(), &pBlock->version, true)) {
        VELM_LOG(LOG_ERR, "failed to write velmblock into %s", disk);
        return -1;
    }
    // Version 0 marks a cleared record, which still carries a magic, so it counts as no block.
    if (pBlock->version == 0) return 0;
    BlockLayout layout = block_layout(pBlock->version);
    // An unknown version gives -1 rather than 0, so that a block that cannot be understood is not
    // taken for a missing one.
    if (layout.fields == nullptr) {
        VELM_LOG(LOG_ERR, "bad velmblock version %d of %s", static_cast<int>(pBlock->version), disk);
        return -1;
    }
    // Only version 1 was ever written little-endian.
    const bool swap = pBlock->version == 1;
    for (int i = 0; i < layout.count; ++i) {
        BlockField f = layout.fields[i];
        if (read_field(fd.get(), f, pBlock, swap)) continue;
        switch (group_of(f)) {
        case Group::Space: VELM_LOG(LOG_ERR, "failed to read space info from disk velmblock"); break;
        case Group::Lvm: VELM_LOG(LOG_ERR, "failed to read LVM info into disk velmblock"); break;
        case Group::Raids: VELM_LOG(LOG_ERR, "failed to read RAID Count from disk velmblock"); break;
        }
        VELM_LOG(LOG_ERR, "failed to read velmblock from %s", disk);
        return -1;
    }
    return 1;
}
