/*
 * Writes one space block to the whole disks behind a list of paths. A first pass leaves out
 * members of high-numbered arrays, checks ports and reduces each path to its disk; a second pass
 * writes. Each write puts down the magic, the version and then the fields in the order of the
 * version's layout, the same order in which the block is read back.
 */
#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "common/diag.h"
#include "common/owners.h"
#include "storage/space/internal.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("space_disk_block_set");

using namespace velm::storage::space;

namespace {

// Members of arrays numbered 101 and above carry no space block: their
// blocks belong to the array built on top, not to this disk's space.
bool is_large_array_member(const char *disk) {
    glob_t found{};
    // Finding no md device makes glob return an error as well, so that case and a real failure
    // both mean "not a member".
    if (glob("/sys/block/md*", 0, nullptr, &found) != 0) {
        globfree(&found);
        return false;
    }
    // The kernel names a member by its bare device name: /dev/sda5 in md101 appears as
    // /sys/block/md101/md/dev-sda5.
    const char *name = strncmp(disk, "/dev/", 5) == 0 ? disk + 5 : disk;
    bool member = false;
    for (size_t i = 0; i < found.gl_pathc && !member; ++i) {
        const char *dir = found.gl_pathv[i];
        // Takes the number after "md": md127 gives 127. A name without digits there, such as
        // md_d0, gives 0 and is passed over.
        int md = atoi(dir + strlen("/sys/block/md"));
        if (md < 101) continue;
        std::string entry = std::string(dir) + "/md/dev-" + name;
        struct stat st {};
        member = stat(entry.c_str(), &st) == 0;
    }
    globfree(&found);
    return member;
}

// Writes one fixed-size field at the current position. Raids varies in length and goes through
// write_raids, so here it counts as a failure.
bool write_field(int fd, BlockField f, const VELM_BLOCK *b) {
    switch (f) {
    case BlockField::Type: return write_u32(fd, b->type);
    case BlockField::Reference: return write_text(fd, b->szReference, sizeof b->szReference);
    case BlockField::Reuse: return write_text(fd, b->szReuseSpaceId, sizeof b->szReuseSpaceId);
    case BlockField::Desc: return write_text(fd, b->szDesc, sizeof b->szDesc);
    case BlockField::Cross: return write_u32(fd, b->crossEbox);
    case BlockField::CacheMode: return write_u32(fd, b->cacheMode);
    case BlockField::CacheUuid: return write_text(fd, b->szCacheUuid, sizeof b->szCacheUuid);
    case BlockField::HasLvm: return write_u32(fd, b->hasLvm);
    case BlockField::VgPath: return write_text(fd, b->szVgPath, sizeof b->szVgPath);
    case BlockField::VgUuid: return write_text(fd, b->szVgUuid, sizeof b->szVgUuid);
    case BlockField::PvCount: return write_u32(fd, b->pvCount);
    case BlockField::Raids: break;
    }
    return false;
}

// Writes the count, then each UUID in a slot of VELM_BLOCK_UUID_SIZE, the form read_raids expects.
// An empty list is valid and writes a count of 0, but a null list is refused.
bool write_raids(int fd, const VELM_BLOCK *b) {
    if (b->pRaidUuids == nullptr) {
        VELM_LOG(LOG_ERR, "bad paramters");
        return false;
    }
    if (!write_u32(fd, static_cast<uint32_t>(b->pRaidUuids->nItem))) return false;
    for (int i = 0; i < b->pRaidUuids->nItem; ++i) {
        if (!write_text(fd, VLIBCSzListGet(b->pRaidUuids, i), VELM_BLOCK_UUID_SIZE)) return false;
    }
    return true;
}

// Writes one disk's block; false after logging.
bool write_block(const char *disk, const VELM_BLOCK *b) {
    // Without O_CREAT, a path whose device has gone fails here instead of leaving a regular file
    // in its place.
    velm::UniqueFd fd(open(disk, O_WRONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        VELM_LOG(LOG_ERR, "Failed to open path: %s, errno=%m", disk);
        return false;
    }
    if (lseek(fd.get(), VELM_BLOCK_OFFSET, SEEK_SET) != VELM_BLOCK_OFFSET) {
        VELM_LOG(LOG_ERR, "lseek failed: %s,  msg:%m", disk);
        return false;
    }
    // A cleared record (version 0) is written in the version-4 layout.
    BlockLayout layout = block_layout(b->version == 0 ? 4 : b->version);
    // Writes go out in order and stop at the first failure; nothing already written is undone.
    bool ok = write_text(fd.get(), b->szMagic, sizeof b->szMagic) && write_u32(fd.get(), b->version);
    if (ok && layout.fields == nullptr) {
        VELM_LOG(LOG_ERR, "bad velmblock version %d of %s", static_cast<int>(b->version), disk);
        ok = false;
    }
    for (int i = 0; ok && i < layout.count; ++i) {
        BlockField f = layout.fields[i];
        if (f == BlockField::Raids) {
            ok = write_raids(fd.get(), b);
        } else if (!write_field(fd.get(), f, b)) {
            ok = false;
            // The distinction only chooses the log message; either way the loop ends because ok is
            // false.
            bool lvm = f == BlockField::HasLvm || f == BlockField::VgPath || f == BlockField::VgUuid ||
                       f == BlockField::PvCount;
            if (lvm) {
                VELM_LOG(LOG_ERR, "failed to write LVM info into disk velmblock");
            } else {
                VELM_LOG(LOG_ERR, "failed to write space info into disk velmblock");
            }
        }
    }
    if (!ok) VELM_LOG(LOG_ERR, "failed to write velmblock into %s", disk);
    return ok;
}

}  // namespace

// Returns 0 when each target took its block, and also when no target is left, as with an empty
// list or one holding only large-array members.
extern "C" int VELMSpaceDiskBlockSet(const VLIBCSzList *pDisks, const VELM_BLOCK *pBlock) {
    if (pDisks == nullptr || pBlock == nullptr) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    // Every path is judged before the first block is written.
    std::vector<std::string> targets;
    for (int i = 0; i < pDisks->nItem; ++i) {
        const char *disk = VLIBCSzListGet(pDisks, i);
        if (disk == nullptr) {
            VELM_LOG(LOG_ERR, "BAD PARAMETERS");
            continue;
        }
        // This must see the path as given: the kernel lists the member partition, so /dev/sda5
        // would no longer match once cut down to /dev/sda.
        if (is_large_array_member(disk)) continue;
        char whole[64];
        // A path that cannot be reduced to a disk is treated as having no port, so it fails the
        // whole call before anything is written.
        int port = VELMDiskPartitionNumRemove(disk, whole, sizeof whole) == 0 ? VELMExternalDiskPortCheck(whole)
                                                                              : DISK_PORT_NONE;
        if (port == DISK_PORT_NONE || port == DISK_PORT_BOOT) {
            VELM_LOG(LOG_ERR, "bad paramters: disk path: %s", disk);
            return -1;
        }
        // Duplicates are kept: /dev/sda1 and /dev/sda2 both become /dev/sda, which is then written
        // twice with the same block.
        targets.emplace_back(whole);
    }
    // A disk that does not take its block (a dead one) fails the call, but
    // the disks after it still get theirs: otherwise one dead member would
    // leave the working ones naming an array that is no longer there.
    int result = 0;
    for (const std::string &whole : targets)
        if (!write_block(whole.c_str(), pBlock)) result = -1;
    return result;
}
