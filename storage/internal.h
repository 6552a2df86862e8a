// Private helpers shared by the storage areas: the block-device name test,
// the outside tools (sfdisk, mdadm) run through the common runner, and the
// owners of the records that more than one storage area holds, and the
// RAID level names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/owners.h"
#include "common/run.h"
#include "velm/storage/lvm.h"
#include "velm/storage/raid.h"
#include "velm/storage/space.h"
#include "velm/storage/space_block.h"

namespace velm::storage {

// A kernel block-device name such as sda5, md2, sdga or velmboot1: a
// lower-case letter, then lower-case letters, digits or '_', at most 31
// characters. Names from callers reach outside tools only after this test,
// so none can become an option or a path of its own.
bool is_block_device_name(std::string_view name);
// "/dev/" followed by a block-device name.
bool is_device_path(std::string_view path);
// The name with a leading "/dev/" dropped, when it is a block-device name;
// empty otherwise.
std::string device_name_of(std::string_view disk);

// Runs a program with an argument vector (argv[0] is the program's path),
// standard input on /dev/null, standard output and error both to `output`.
// The result is the exit status (0-255), or -1 when it could not be started
// or was ended by a signal; a failure is logged with `failure` when given.
int run_tool(const std::vector<std::string> &argv, const Stream &output = Stream::null(),
             std::optional<FailureLog> failure = std::nullopt);
// Same, collecting the standard output (standard error goes to /dev/null).
int run_tool_read(const std::vector<std::string> &argv, std::string &out);

// Owners of the storage records (a list is linked through pNext and freed
// whole).
struct SpaceInfoFree {
    void operator()(SPACE_INFO *list) const { VELMSpaceInfoFree(list); }
};
struct SpaceBlockFree {
    void operator()(VELM_BLOCK *block) const { VELMSpaceBlockFree(block); }
};
struct RaidInfoFree {
    void operator()(RAID_INFO *info) const { VELMRaidInfoFree(info); }
};
struct RaidListFree {
    void operator()(RAID_LIST *list) const { VELMRaidListFree(list); }
};
struct VgSbListFree {
    void operator()(LVM_VG_SB_LIST *list) const { VELMLvmVgSbListFree(list); }
};
using SpaceInfoOwner = Owner<SPACE_INFO, SpaceInfoFree>;
using SpaceBlockOwner = Owner<VELM_BLOCK, SpaceBlockFree>;
using RaidInfoOwner = Owner<RAID_INFO, RaidInfoFree>;
using RaidListOwner = Owner<RAID_LIST, RaidListFree>;
using VgSbListOwner = Owner<LVM_VG_SB_LIST, VgSbListFree>;

// The members of an array in the order to ask them for what every member
// carries (the array's superblock, the space block): in sync first, then
// spares and rebuilding ones, faulty ones last. A member that no longer
// answers (a dead disk, which md keeps as faulty) must not hide it.
std::vector<const RAID_DISK *> members_in_read_order(const RAID_DISK *members);

// The running arrays, as VELMRaidInfoEnum lists them, except that an array
// whose status or members cannot be read does not fail the listing when
// `unknown` is given: its md path goes there instead (unknown, never
// absent; the caller decides what it may still tell). The number listed.
int raid_info_enum_known(RAID_LIST **list, std::vector<std::string> *unknown);

// Creates the array as VELMRaidCreate does; every member is examined first,
// and the creation is refused (nothing run) when a member cannot be read or
// carries the md superblock of an array other than `remade` (the UUID of the
// array made again in place over its own members, or null).
int raid_create_over(const RAID_CREATE_REQUEST *request, const char *remade);

// What a disk itself says of its data, whatever the space map says (the
// space code answers it; disk preparation of every kind asks it before a
// disk is cut): 1 when its space block is set or a partition (or the whole
// disk) carries the md superblock of an array other than the system ones;
// 0 neither; -1 after logging when the disk or a partition cannot be read.
// Such a disk is reused only after an owner erases it by name
// (VELMPartitionZeroSuperblock on its partitions, VELMSpaceDiskBlockRemove).
int disk_holds_data(const char *disk);
// The check raid_create_over makes of its members, for a caller that must
// know before it changes anything that a later creation or addition will
// not be refused: every member can be read and carries no md superblock
// but, at most, that of `remade`. Logs the member it refuses.
bool raid_members_free(const VLIBCSzList *members, const char *remade);

// The md level names of the level flags (RAID_LEVEL_*): "raid0", "raid1",
// "raid5", "raid6", "raid10", "linear".
// The name of a level flag; "" for any other value.
const char *raid_level_text(int level);
// The level flag named by the whole text; -1 for none.
int raid_level_of(std::string_view text);
// The level flag whose name the text starts with (the longest such name);
// -1 for none.
int raid_level_at_start(std::string_view text);

}  // namespace velm::storage
