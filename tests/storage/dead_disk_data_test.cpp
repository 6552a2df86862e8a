// The 1/2/2 TB hybrid volume (dead_disk_fixture.h) and disks that hold data
// nothing in the map knows of: the volume's own after a restart that lost
// the map and started none of its arrays, a disk from another appliance, a
// disk that comes back stale, a member whose md state cannot be read. Such
// a disk is never free, and what a growth will write is checked before the
// first array changes.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dead_disk_fixture.h"
#include "velm/core/error.h"
#include "velm/storage/partition.h"
#include "velm/storage/space_hybrid.h"
#include "velm/storage/ssd_cache.h"

using namespace velm::test;
using namespace velm::test::dead_disk;

namespace {

const std::string kExamine = "/var/lib/fake_mdadm/examine/";

std::string superblock(const std::string &partition) {
    return exists(kExamine + partition) ? read_file(kExamine + partition) : "";
}

// The superblock another appliance's array left on a partition.
void foreign_superblock(const std::string &partition) {
    write_file(kExamine + partition,
               "          Version : 1.2\n       Array UUID : 0badf00d:0badf00d:0badf00d:0badf00d\n"
               "             Name : other:3\n       Raid Level : raid1\n     Raid Devices : 2\n"
               "      Device Role : Active device 0\n           Events : 9\n");
}

// A superblock mdadm cannot make sense of: the partition cannot be examined.
void damaged_superblock(const std::string &partition) { write_file(kExamine + partition, "          Version : ?\n"); }

// Another appliance's space block, naming its arrays.
void foreign_block(const char *disk) {
    VELM_BLOCK *block = VELMSpaceBlockAlloc();
    VLIBCSzList *uuids = disk_list({"0badf00d:0badf00d:0badf00d:0badf00d"});
    SPACE_BLOCK_INIT init{};
    init.mode = SPACE_BLOCK_INIT_UUIDS;
    init.pRaidUuids = uuids;
    VLIBCSzList *disks = disk_list({disk});
    EXPECT_EQ(VELMSpaceBlockInit(&init, block), 0);
    EXPECT_EQ(VELMSpaceDiskBlockSet(disks, block), 0);
    VLIBCSzListFree(disks);
    VLIBCSzListFree(uuids);
    VELMSpaceBlockFree(block);
}

int in_use(const char *disk) {
    VLIBCSzList *list = disk_list({disk});
    const int rc = VELMSpaceDiskIsInUse(list);
    VLIBCSzListFree(list);
    return rc;
}

// What the stand-ins keep of every array and superblock, and the data
// partitions' sizes on each disk: what a refusal must leave as it was.
struct Disks {
    std::map<std::string, std::string> state;
    bool operator==(const Disks &) const = default;
};
Disks disks_now(std::initializer_list<const char *> disks) {
    Disks now;
    for (const char *dir : {"/var/lib/fake_mdadm/arrays/", "/var/lib/fake_mdadm/examine/"})
        for (const std::string &name : dir_entries(dir)) now.state[dir + name] = read_file(dir + name);
    for (const char *disk : disks)
        for (int p : {5, 6, 7})
            now.state[std::string(disk) + std::to_string(p)] =
                std::to_string(RCPartitionConfigs(p, disk, nullptr, nullptr));
    return now;
}

// Prepares the disk for a new volume; its result.
int prepare(const char *disk) {
    VLIBCSzList *list = disk_list({disk});
    SPACE_DISK_INIT init{1, SPACE_DEVICE_HYBRID, list, 0, nullptr, nullptr, nullptr};
    VLIBCSzList *parts = nullptr;
    const int rc = VELMSpaceDiskInit(&init, &parts, nullptr);
    VLIBCSzListFree(parts);
    VLIBCSzListFree(list);
    return rc;
}

}  // namespace

// A disk whose partitions carry an md superblock, or whose space block is
// set, holds data whatever the map says: in use, or unknown when it cannot
// be read. Disk preparation refuses it before any disk changes, and an
// owner reuses it only after erasing it by name; the SSD-cache preparation
// refuses it the same. One volume per case.
struct HeldCase {
    const char *name;
    std::function<void()> make;
    const char *disk;
    int wanted;
};

// After a restart none of the volume's arrays started and the map was
// dumped again without them.
void map_lost_nothing_started() {
    stop_array("md2");
    stop_array("md3");
    remove_path(SPACE_MAPPING_FILE);
    ASSERT_EQ(VELMSpaceMapFileDump(), 0);  // nothing runs: the map lists nothing
}

const HeldCase kHeldCases[] = {
    {"MapLostNoArrayStarted", map_lost_nothing_started, "/dev/sda", 1},
    {"MapLostNoArrayStartedDiskOfTwoArrays", map_lost_nothing_started, "/dev/sdc", 1},
    // The map names md2 and md3 (dumped while they did not run, so it
    // keeps them beside the volume), and at the next boot neither is
    // assembled: their nodes are missing.
    {"ArraysTheMapNamesWhoseNodesAreMissing",
     [] {
         stop_array("md2");
         stop_array("md3");
         EXPECT_GE(VELMSpaceMapFileDump(), 0);
         for (const std::string md : {"md2", "md3"}) {
             remove_path("/dev/" + md);
             remove_path("/dev/" + md + ".desc");
         }
     },
     "/dev/sda", 1},
    // The same after the map was lost too, and with the blocks cleared (a
    // deletion cut short): only the superblocks tell.
    {"MapLostArraysNotAssembledAtBootSuperblocksAlone",
     [] {
         map_lost_nothing_started();
         for (const std::string md : {"md2", "md3"}) {
             remove_path("/dev/" + md);
             remove_path("/dev/" + md + ".desc");
         }
         VLIBCSzList *disks = disk_list({"/dev/sda"});
         EXPECT_EQ(VELMSpaceDiskBlockRemove(disks), 0);
         VLIBCSzListFree(disks);
     },
     "/dev/sda", 1},
    {"AnotherAppliancesSuperblocksAndBlock",
     [] {
         foreign_superblock("sdd5");
         foreign_superblock("sdd6");
         foreign_block("/dev/sdd");
     },
     "/dev/sdd", 1},
    {"AnotherAppliancesBlockAlone", [] { foreign_block("/dev/sdd"); }, "/dev/sdd", 1},
    {"AnotherAppliancesSuperblockAlone", [] { foreign_superblock("sdd6"); }, "/dev/sdd", 1},
    {"APartitionThatCannotBeExamined", [] { damaged_superblock("sdd5"); }, "/dev/sdd", -1},
    // sdc died, was taken out of both arrays, and is back with its old
    // superblocks.
    {"ADeadDiskThatComesBackStale",
     [] {
         const std::string c5 = superblock("sdc5"), c6 = superblock("sdc6");
         kill_disk("sdc");
         for (const char *md : {"md2", "md3"})
             for (const char *m : {"dev-sdc5", "dev-sdc6"}) remove_path(std::string("/sys/block/") + md + "/md/" + m);
         add_disk("sdc", kTwoTB);
         write_file(kExamine + "sdc5", c5);
         write_file(kExamine + "sdc6", c6);
     },
     "/dev/sdc", 1},
    // md cannot tell sdc's state in either array: unknown, never its own
    // replacement.
    {"AMemberWhoseMdStateCannotBeRead",
     [] {
         remove_path("/sys/block/md2/md/dev-sdc5/slot");
         remove_path("/sys/block/md3/md/dev-sdc6/slot");
     },
     "/dev/sdc", -1},
    // Another appliance's data array whose name is that of a system one:
    // only the system partitions may carry those unasked.
    {"AnotherAppliancesArrayNamedLikeASystemOne",
     [] {
         write_file(kExamine + "sdd5",
                    "          Version : 1.2\n       Array UUID : 0badf00d:0badf00d:0badf00d:0badf00d\n"
                    "             Name : other:0\n       Raid Level : raid1\n     Raid Devices : 2\n"
                    "      Device Role : Active device 0\n           Events : 9\n");
     },
     "/dev/sdd", 1},
    {"ASuperblockOnTheWholeDiskAlone", [] { foreign_superblock("sdd"); }, "/dev/sdd", 1},
    {"ANewDisk", [] {}, "/dev/sdd", 0},
};

class DiskHeld : public ::testing::TestWithParam<HeldCase> {};

TEST_P(DiskHeld, IsNeverFreeAndNeverPrepared) {
    const HeldCase &c = GetParam();
    build_volume();
    add_disk("sdd", kTwoTB);
    c.make();
    const Disks before = disks_now({"/dev/sda", "/dev/sdb", "/dev/sdc", "/dev/sdd"});
    EXPECT_EQ(in_use(c.disk), c.wanted);
    if (c.wanted != 0) {
        EXPECT_EQ(prepare(c.disk), -1);
        VLIBCSzList *cache = disk_list({c.disk});
        VLIBCSzList *parts = nullptr;
        EXPECT_EQ(VELMSpaceSsdCacheDiskInit(cache, &parts), -1);
        EXPECT_EQ(parts, nullptr);
        VLIBCSzListFree(cache);
        EXPECT_EQ(disks_now({"/dev/sda", "/dev/sdb", "/dev/sdc", "/dev/sdd"}), before);
    } else {
        EXPECT_EQ(prepare(c.disk), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(DeadDiskData, DiskHeld, ::testing::ValuesIn(kHeldCases),
                         [](const ::testing::TestParamInfo<HeldCase> &info) { return std::string(info.param.name); });

// The owner's way forward for a disk from another appliance: erase it by
// name (each partition's superblock, then the block); it is free then.
TEST(DeadDiskData, AnErasedDiskIsFreeAgain) {
    build_volume();
    add_disk("sdd", kTwoTB);
    foreign_superblock("sdd5");
    foreign_superblock("sdd6");
    foreign_block("/dev/sdd");
    EXPECT_EQ(in_use("/dev/sdd"), 1);
    for (int p : {5, 6}) EXPECT_EQ(VELMPartitionZeroSuperblock("/dev/sdd", p), 0);
    VLIBCSzList *list = disk_list({"/dev/sdd"});
    EXPECT_EQ(VELMSpaceDiskBlockRemove(list), 0);
    VLIBCSzListFree(list);
    EXPECT_EQ(in_use("/dev/sdd"), 0);
    EXPECT_EQ(prepare("/dev/sdd"), 0);
}

// The story and its family: the volume grows by two 2.15 TB disks,
// which makes md2 larger, converts md3 and creates a new array over the
// partitions past the 2 TB mark. What the execution will write is checked
// before the first array changes: a partition that carries another array's
// superblock or cannot be examined refuses the whole growth with every
// array as it was; a superblock a cut uncovers (another appliance's, where
// this layout puts a partition) is wiped by the preparation.
struct GrowthCase {
    const char *name;
    std::function<void()> before_cut, after_cut;
    int wanted;
};

const GrowthCase kGrowthCases[] = {
    {"StaleSuperblocksWhereTheCutLands",
     [] {
         foreign_superblock("sdd7");
         foreign_superblock("sde7");
     },
     [] {}, 0},
    {"AForeignSuperblockOnAPartitionOfTheNewArray", [] {}, [] { foreign_superblock("sde7"); }, -1},
    {"AForeignSuperblockOnAPartitionOfAGrownArray", [] {}, [] { foreign_superblock("sdd5"); }, -1},
    {"ANewMemberThatCannotBeExamined", [] {}, [] { damaged_superblock("sdd6"); }, -1},
    {"NothingInTheWay", [] {}, [] {}, 0},
};

class GrowthChecked : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(GrowthChecked, BeforeTheFirstArrayChanges) {
    const GrowthCase &c = GetParam();
    build_volume();
    constexpr off_t kLarger = 4199218750LL * 512;
    add_disk("sdd", kLarger);
    add_disk("sde", kLarger);
    c.before_cut();
    SPACE_INFO *space = the_volume();
    ASSERT_NE(space, nullptr);
    VLIBCSzList *fresh = disk_list({"/dev/sdd", "/dev/sde"});
    SPACE_ACTION_REQUEST req{space, fresh, nullptr, nullptr};
    EXPECT_EQ(VELMSpaceExpandCheck(SPACE_TASK_EXPAND, &req), 1);
    SPACE_DISK_INIT grow{1, SPACE_DEVICE_HYBRID, fresh, 0, space, nullptr, nullptr};
    SPACE_PARTITION *plan = nullptr;
    VLIBCSzList *parts = nullptr;
    ASSERT_EQ(VELMSpaceDiskInit(&grow, &parts, &plan), 0);
    // The nodes of the partitions past the old layout, as the kernel makes
    // them after the cut.
    for (const std::string &p : items(parts))
        if (!exists(p)) write_file(p, "");
    EXPECT_EQ(items(parts),
              (std::vector<std::string>{"/dev/sdd5", "/dev/sde5", "/dev/sdd6", "/dev/sde6", "/dev/sdd7", "/dev/sde7"}));
    VLIBCSzListFree(parts);
    EXPECT_EQ(superblock("sdd7"), "");
    c.after_cut();
    const Disks before = disks_now({"/dev/sda", "/dev/sdb", "/dev/sdc", "/dev/sdd", "/dev/sde"});
    EXPECT_EQ(VELMSpaceRaidActionExecute(&req, plan), c.wanted);
    VELMSpacePartitionListFree(plan);
    VELMSpaceInfoFree(space);
    VLIBCSzListFree(fresh);
    if (c.wanted != 0) {
        EXPECT_EQ(disks_now({"/dev/sda", "/dev/sdb", "/dev/sdc", "/dev/sdd", "/dev/sde"}), before);
        return;
    }
    space = the_volume();
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(members(space), (std::map<std::string, int>{{"/dev/md2", 5}, {"/dev/md3", 4}, {"/dev/md4", 2}}));
    VELMSpaceInfoFree(space);
}

INSTANTIATE_TEST_SUITE_P(DeadDiskData, GrowthChecked, ::testing::ValuesIn(kGrowthCases),
                         [](const ::testing::TestParamInfo<GrowthCase> &info) { return std::string(info.param.name); });

// An array's identity and block come from its members in sync before a
// spare or a rebuilding one, whose copies may be another array's or old.
TEST(DeadDiskData, MembersInSyncAreReadBeforeSparesAndRebuildingOnes) {
    build_volume();
    const std::string md2 = uuid_of("/dev/md2"), md3 = uuid_of("/dev/md3");
    struct Case {
        const char *name, *state, *slot;
    } cases[] = {{"a spare listed first", "spare", "none"}, {"a rebuilding member listed first", "spare", "0"}};
    // md lists sdc5 first (its members come last in the directory).
    foreign_superblock("sdc5");
    foreign_block("/dev/sdc");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file("/sys/block/md2/md/dev-sdc5/state", std::string(c.state) + "\n");
        write_file("/sys/block/md2/md/dev-sdc5/slot", std::string(c.slot) + "\n");
        EXPECT_EQ(uuid_of("/dev/md2"), md2);
        RAID_INFO *info = nullptr;
        ASSERT_EQ(VELMRaidInfoGet("/dev/md2", &info), 1);
        VELM_BLOCK *block = VELMSpaceBlockAlloc();
        EXPECT_EQ(VELMSpaceRaidBlockGet(info, block), 1);
        EXPECT_EQ(items(block->pRaidUuids), (std::vector<std::string>{md2, md3}));
        VELMSpaceBlockFree(block);
        VELMRaidInfoFree(info);
    }
}

// A member that cannot be examined is never created over, even where mdadm
// itself would go ahead; nor does an array made again in place (the RAID1
// to RAID5 conversion) take a partition with another array's superblock.
TEST(DeadDiskData, NoArrayIsMadeOverWhatCannotBeExaminedOrIsAnothers) {
    build_volume();
    add_disk("sdd", kTwoTB);
    damaged_superblock("sdd5");
    VLIBCSzList *members = disk_list({"/dev/sdd5", "/dev/sdd6"});
    RAID_CREATE_REQUEST create{};
    create.szDevice = const_cast<char *>("/dev/md4");
    create.level = RAID_LEVEL_RAID1;
    create.raidDevices = 2;
    create.pMembers = members;
    create.resync = 1;
    EXPECT_EQ(VELMRaidCreate(&create), -1);
    EXPECT_FALSE(exists("/var/lib/fake_mdadm/arrays/md4"));
    VLIBCSzListFree(members);

    const std::string md3 = uuid_of("/dev/md3");
    const std::string state = read_file("/var/lib/fake_mdadm/arrays/md3");
    foreign_superblock("sdd6");
    const std::string sd6 = superblock("sdd6");
    SPACE_INFO *space = the_volume();
    ASSERT_NE(space, nullptr);
    RAID_INFO *md3info = nullptr;
    ASSERT_EQ(VELMRaidInfoGet("/dev/md3", &md3info), 1);
    SPACE_RAID1_TO_5 convert{space, md3info, md3info->pDisks, const_cast<char *>("/dev/sdd6"), nullptr};
    EXPECT_NE(VELMSpaceMigrateRaid1To5(&convert), 0);
    VELMRaidInfoFree(md3info);
    VELMSpaceInfoFree(space);
    EXPECT_EQ(uuid_of("/dev/md3"), md3);
    EXPECT_EQ(read_file("/var/lib/fake_mdadm/arrays/md3"), state);
    EXPECT_EQ(superblock("sdd6"), sd6);
}

// -1 (unknown) is never read as "no": the block of a single-disk space on a
// disk that does not answer, a block rebuilt for a space one of whose
// arrays' identity cannot be read, the layout told by a disk whose data
// partition cannot be examined.
TEST(DeadDiskData, UnknownIsNeverNo) {
    build_volume();
    add_disk("sdd", kTwoTB);
    kill_disk("sdd");
    SPACE_INFO single{};
    single.deviceKind = SPACE_DEVICE_DISK;
    std::snprintf(single.szDevice, sizeof single.szDevice, "%s", "/dev/sdd");
    VELM_BLOCK *block = VELMSpaceBlockAlloc();
    EXPECT_EQ(VELMSpaceBlockGet(&single, block), -1);

    SPACE_INFO *space = the_volume();
    ASSERT_NE(space, nullptr);
    VLIBCSzList *disks = disk_list({"/dev/sda", "/dev/sdb", "/dev/sdc"});
    ASSERT_EQ(VELMSpaceDiskBlockRemove(disks), 0);
    damaged_superblock("sdb6");
    damaged_superblock("sdc6");
    SPACE_BLOCK_INIT init{};
    init.mode = SPACE_BLOCK_INIT_SPACE;
    init.pSpace = space;
    EXPECT_EQ(VELMSpaceBlockInit(&init, block), -1);
    VELMSpaceBlockFree(block);
    VLIBCSzListFree(disks);
    VELMSpaceInfoFree(space);

    space::tool({"/sbin/mdadm", "-S", "/dev/md0"});
    damaged_superblock("sda5");
    int layout = 0;
    EXPECT_EQ(VELMPartitionLayoutGet(&layout), -1);
}

// The owner's erase keeps off the members of a running array, whichever
// array and disk: mdadm's own refusal of a partition held open is not all
// there is between a typing slip and a lost member.
TEST(DeadDiskData, TheEraseKeepsOffTheMembersOfARunningArray) {
    build_volume();
    const struct {
        const char *disk;
        int part;
        const char *name;
    } members[] = {{"/dev/sda", 5, "sda5"}, {"/dev/sdc", 5, "sdc5"}, {"/dev/sdc", 6, "sdc6"}};
    for (const auto &m : members) {
        SCOPED_TRACE(m.name);
        const std::string before = superblock(m.name);
        ASSERT_NE(before, "");
        EXPECT_EQ(VELMPartitionZeroSuperblock(m.disk, m.part), -1);
        EXPECT_EQ(superblock(m.name), before);
    }
    // Once its array is stopped, the owner may erase it by name.
    stop_array("md3");
    EXPECT_EQ(VELMPartitionZeroSuperblock("/dev/sdc", 6), 0);
    EXPECT_EQ(superblock("sdc6"), "");
}

// The way forward for the volume's own disk that died and came back with
// its old superblocks: refused as a replacement while they stay, it repairs
// both arrays once the owner has erased it by name.
TEST(DeadDiskData, AStaleDiskBackRepairsOnceErased) {
    build_volume();
    const std::string md2 = uuid_of("/dev/md2"), md3 = uuid_of("/dev/md3");
    const std::string c5 = superblock("sdc5"), c6 = superblock("sdc6");
    kill_disk("sdc");
    space::tool({"/sbin/mdadm", "/dev/md2", "-r", "/dev/sdc5"});
    space::tool({"/sbin/mdadm", "/dev/md3", "-r", "/dev/sdc6"});
    add_disk("sdc", kTwoTB);
    write_file(kExamine + "sdc5", c5);
    write_file(kExamine + "sdc6", c6);
    SPACE_INFO *space = the_volume();
    ASSERT_NE(space, nullptr);
    VLIBCSzList *back = disk_list({"/dev/sdc"});
    SPACE_DISK_INIT init{1, SPACE_DEVICE_HYBRID, back, 0, space, nullptr, nullptr};
    VLIBCSzList *parts = nullptr;
    SPACE_PARTITION *plan = nullptr;
    EXPECT_EQ(VELMSpaceDiskInit(&init, &parts, &plan), -1);
    EXPECT_EQ(superblock("sdc5"), c5);

    for (int p : {5, 6}) EXPECT_EQ(VELMPartitionZeroSuperblock("/dev/sdc", p), 0);
    EXPECT_EQ(VELMSpaceDiskBlockRemove(back), 0);
    SPACE_ACTION_REQUEST req{space, back, nullptr, nullptr};
    EXPECT_EQ(VELMSpaceActionCheck(SPACE_TASK_REPAIR, &req), 1);
    ASSERT_EQ(VELMSpaceDiskInit(&init, &parts, &plan), 0);
    VLIBCSzListFree(parts);
    EXPECT_EQ(VELMSpaceRaidActionExecute(&req, plan), 0);
    VELMSpacePartitionListFree(plan);
    VELMSpaceInfoFree(space);
    VLIBCSzListFree(back);
    EXPECT_NE(read_file("/var/lib/fake_mdadm/arrays/md2").find("/dev/sdc5"), std::string::npos);
    EXPECT_NE(read_file("/var/lib/fake_mdadm/arrays/md3").find("/dev/sdc6"), std::string::npos);
    EXPECT_EQ(block_uuids("/dev/sdc"), (std::vector<std::string>{md2, md3}));
}

// sdb is dead and a free disk, sdd, waits: a repair naming sdc, an in-sync
// member of both arrays, is accepted, and its execution reports success
// though it repairs nothing (no array changes: no data is lost). Without
// sdd the same request is refused. Left open: the check must refuse it.
TEST(DeadDiskData, DISABLED_ARepairNamingALiveMemberIsRefused) {
    build_volume();
    add_disk("sdd", kTwoTB);
    kill_disk("sdb");
    SPACE_INFO *space = the_volume();
    ASSERT_NE(space, nullptr);
    VLIBCSzList *live = disk_list({"/dev/sdc"});
    SPACE_ACTION_REQUEST req{space, live, nullptr, nullptr};
    EXPECT_EQ(VELMSpaceActionCheck(SPACE_TASK_REPAIR, &req), 0);
    VLIBCSzListFree(live);
    VELMSpaceInfoFree(space);
}
