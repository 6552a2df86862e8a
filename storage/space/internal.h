// Private helpers shared by the space code.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/owners.h"
#include "common/rewrite.h"
#include "storage/internal.h"
#include "velm/core/strhash.h"
#include "velm/core/strlist.h"
#include "velm/storage/space.h"
#include "velm/storage/space_block.h"
#include "velm/storage/space_hybrid.h"
#include "velm/storage/space_plan.h"

namespace velm::storage::space {

// The semaphore of a space lock, made with value 1 on first use (its lock
// file and directory too); -1 on failure.
int space_lock_semaphore(const char *lock_file);

// ---- on-disk fields (the block and the pool store) ----
// One read or write call of a field's full width, so that a short transfer
// is seen; integers are 32-bit big-endian. The readers log a short read and
// return false; read_u32 then stores 0.
bool read_text(int fd, char *buf, int width);
// With `swap_high`, a value whose most significant byte is set was written
// little-endian and is swapped.
bool read_u32(int fd, uint32_t *value, bool swap_high = false);
// The text followed by zero bytes up to the width (cut to width - 1).
bool write_text(int fd, const char *text, int width);
bool write_u32(int fd, uint32_t value);

// Copies text into a fixed field, cut and always terminated.
inline void copy_text(char *field, size_t size, std::string_view text) {
    if (size == 0) return;
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    // A cut inside a UTF-8 character drops that character: a part of one
    // would make the space map that holds the field unreadable.
    const auto inside = [&](size_t at) { return at < text.size() && (text[at] & 0xC0) == 0x80; };
    size_t cut = n;
    for (int back = 0; cut > 0 && back < 3 && inside(cut); ++back) --cut;
    if (!inside(cut)) n = cut;
    if (n > 0) std::memcpy(field, text.data(), n);
    field[n] = '\0';
}
template <size_t N>
inline void copy_text(char (&field)[N], std::string_view text) {
    copy_text(field, N, text);
}

// The storage-wide owners, by their short names here too (for the files
// that use this namespace).
using velm::storage::RaidInfoOwner;
using velm::storage::RaidListOwner;
using velm::storage::SpaceBlockOwner;
using velm::storage::SpaceInfoOwner;
using velm::storage::VgSbListOwner;
// Owners of the records only the space code holds; each frees a whole list.
struct SpaceMetaFree {
    void operator()(SPACE_META *list) const { VELMSpaceMetaFree(list); }
};
struct BuildInfoFree {
    void operator()(SPACE_BUILD_INFO *list) const { VELMSpaceBuildInfoFree(list); }
};
struct PartitionPlanFree {
    void operator()(SPACE_PARTITION *list) const { VELMSpacePartitionListFree(list); }
};
struct RaidActionFree {
    void operator()(SPACE_RAID_ACTION *list) const { VELMSpaceRaidActionFree(list); }
};
using SpaceMetaOwner = Owner<SPACE_META, SpaceMetaFree>;
using BuildInfoOwner = Owner<SPACE_BUILD_INFO, BuildInfoFree>;
using PartitionPlanOwner = Owner<SPACE_PARTITION, PartitionPlanFree>;
using RaidActionOwner = Owner<SPACE_RAID_ACTION, RaidActionFree>;

// Any user may create "/tmp/space" before root does and fill it: root reads
// `file` there (the map, the meta file, and the building files beside them)
// only when the folder and the file are root's alone (never a link). Missing
// is fine (nothing written yet). Logs what it refuses.
bool tmp_space_trusted(const char *file);
// The folder alone (what the building files beside the map need).
bool tmp_space_folder_trusted();

// The writers' side: "/tmp/space" is a folder of this user that no one else
// may write (else another user could swap what root writes there for a
// link). Logs and sets VELMERR_ACCESS when it is not.
bool tmp_space_writable();

// "/dev/md%d" or "/dev/vg%d" with nothing after the number: the number, or -1.
int path_number(const char *path, const char *prefix);

}  // namespace velm::storage::space

namespace velm::storage::space {

// The fields of a space block after magic and version, in their on-disk
// order for each version.
enum class BlockField { Type, Reference, Reuse, Desc, Cross, CacheMode, CacheUuid, HasLvm, VgPath, VgUuid, PvCount, Raids };

struct BlockLayout {
    const BlockField *fields;
    int count;
};

// The layout of a version 1 to 5; {nullptr, 0} for another.
BlockLayout block_layout(uint32_t version);

}  // namespace velm::storage::space

namespace velm::storage::space {

// Appends an array at the tail of a list (VELMRaidListPush puts it second).
bool raid_list_append(RAID_LIST **list, RAID_INFO *info);
// An independent copy of a volume group record (reference count 0).
LVM_VG_INFO *vg_info_dup(const LVM_VG_INFO *vg);
// An independent copy of an array list (share count 0).
RAID_LIST *raid_list_dup(const RAID_LIST *list);

// Replaces a space file as a whole (scratch file beside it, rename); false
// with the error record set in the caller's name.
inline bool replace_file(const char *path, std::string_view content, const char *source) {
    velm::Rewrite::Options options;
    options.source = source;
    return velm::Rewrite::replace(path, content, velm::Rewrite::Missing::DefaultOwner, options) == 0;
}

// The map document: every space in list order, with the member disks of
// each array when `members` (the history copy).
std::string map_document(const SPACE_INFO *list, bool members);

// Refreshes a parsed map space into a new record with the live state of its
// arrays and volume group (none of either when `bare`); null when it cannot
// be allocated.
SPACE_INFO *space_refresh(const SPACE_INFO *parsed, bool bare);

}  // namespace velm::storage::space

namespace velm::storage::space {

// Disks that one array of a hybrid space needs at least, by the space's
// redundancy (1 or 2); -1 for another redundancy.
inline int hybrid_minimal_disks(int redundancy) { return redundancy == 1 ? 2 : redundancy == 2 ? 4 : -1; }

}  // namespace velm::storage::space

namespace velm::storage::space {

// The RAID actions of a plan, as VELMSpaceRaidActionDecide makes them, but
// telling a plan that stopped on a problem (a crashed array, an array of
// another level; the error record set) from an empty one: the public call
// gives 0 and no actions for both.
enum class RaidPlanResult { Planned, Refused, Stopped };
RaidPlanResult raid_actions_plan(int task, const SPACE_INFO *space, SPACE_PARTITION *plan, SPACE_RAID_ACTION **actions);

}  // namespace velm::storage::space

namespace velm::storage::space {

// A member whose disk a plan may read: neither faulty nor in error. A dead
// disk stays listed by md as a faulty member; its table and size cannot be
// read, and what it would tell is unknown, not free.
bool member_works(const RAID_DISK *member);
// One array's data partition as a working member's disk holds it (sectors).
struct MemberPartition {
    int part_no;
    std::string disk;
    uint64_t start, size;
};
// From the in-sync members first, then the other working ones; false after
// logging when no working member's table tells it.
bool array_partition(const RAID_INFO *raid, MemberPartition &out);
// The whole disks of the space's working members that answer a size
// request, sorted, appended to the list; their number, -1 on failure. A
// disk that does not answer is logged and left out.
int working_disks(const SPACE_INFO *space, VLIBCSzList **list);

}  // namespace velm::storage::space

namespace velm::storage::space {

// The lists a check of the disks in use starts from; false after logging
// when one cannot be had (what it would tell is unknown, never "none").
// Every space a disk may serve: volumes, iSCSI, pools and SSD caches.
bool spaces_on_disks(SpaceInfoOwner &spaces);
// The spaces the map file names, with the arrays it keeps for them.
bool mapped_spaces(SpaceInfoOwner &spaces);
// The running arrays that can be read, and the md paths of those whose
// status or members cannot (`unknown`): each is unknown for itself only, so
// a check asks `may_serve_unknown` of the disks it judges.
bool running_arrays(RaidListOwner &arrays, std::vector<std::string> &unknown);
// Whether the disk may be a member of one of the arrays that cannot be read:
// 1 when the map's last record of such an array has a member on it or one
// of its partitions (or the whole disk) carries that array's superblock (by
// UUID from the record, by md path, or any array's but the system ones when
// the map has no record); 0 when nothing says so; -1 when the map or the
// disk cannot be read.
int may_serve_unknown(const char *disk, const std::vector<std::string> &unknown);

// Whether the space lists the array at the md path.
inline bool has_array(const SPACE_INFO *space, const char *md_path) {
    for (const RAID_LIST *n = space->pRaidList; n; n = n->pNext)
        if (n->pInfo && std::strcmp(n->pInfo->szPath, md_path) == 0) return true;
    return false;
}
// /dev/md0 or /dev/md1, the system arrays every internal disk carries.
bool is_system_array(const char *md_path);
// The md superblocks (device, array UUID) of every "sd" partition the
// kernel lists that answers; one that does not is logged and left out.
// False when the list cannot be read.
bool superblocks_on_partitions(std::vector<std::pair<std::string, std::string>> &out);
// Whether a superblock the device carries is that of a system array where
// the system arrays live: md0 or md1 on the disk's partition 1 or 2. One
// that names them elsewhere (another appliance's data array) is data.
bool is_system_superblock(const char *disk, const char *device, const RAID_SUPERBLOCK &sb);
// Asks `match` about the md superblock of each partition of the disk that
// exists (1 to SPACE_PART_LOGICAL_MAX): 1 at the first it accepts, 0 when
// none does, -1 after logging when a partition cannot be read (whether the
// disk is in use is then unknown).
using SuperblockMatch = std::function<bool(const char *partition, const RAID_SUPERBLOCK &sb)>;
int partition_superblock_find(const char *disk, const SuperblockMatch &match);

}  // namespace velm::storage::space

namespace velm::storage::space {

// Every partition the actions will create an array over or add to one can
// be read and carries no md superblock but that of the array it joins (a
// new array: none). False after logging, with VELMERR_SPACE_REFUSED.
bool raid_action_members_free(const SPACE_RAID_ACTION *actions);

}  // namespace velm::storage::space

