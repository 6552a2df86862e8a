// The 1/2/2 TB hybrid volume (md2, md3 on sda/sdb/sdc) beside "/volume2"
// (md4 raid1 on sdd5/sde5): an array that cannot be read, or that did not
// start, on one volume. The map keeps what it last knew of that array and
// brings everything else up to date; work on the other volume goes on and
// says truly whether it was done; a deleted volume takes all its arrays.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "dead_disk_fixture.h"
#include "velm/core/error.h"
#include "velm/storage/space_delete.h"
#include "velm/storage/space_hybrid.h"

using namespace velm::test;
using namespace velm::test::dead_disk;

namespace {

std::string superblock(const std::string &partition) {
    const std::string path = "/var/lib/fake_mdadm/examine/" + partition;
    return exists(path) ? read_file(path) : "";
}

bool map_names(const std::string &text) { return read_file(SPACE_MAPPING_FILE).find(text) != std::string::npos; }

void kill_partitions_only(const std::string &disk) {
    for (int p : {1, 2, 5, 6}) disks::make_absent_disk(disk + std::to_string(p));
}

// Rewrites the description in the blocks of the disks.
void describe(const std::vector<const char *> &disks, const char *desc) {
    for (const char *disk : disks) {
        VELM_BLOCK *block = VELMSpaceBlockAlloc();
        ASSERT_EQ(VELMSpaceDiskBlockGet(disk, block), 1) << disk;
        strcpy(block->szDesc, desc);
        VLIBCSzList *one = disk_list({disk});
        ASSERT_EQ(VELMSpaceDiskBlockSet(one, block), 0);
        VLIBCSzListFree(one);
        VELMSpaceBlockFree(block);
    }
}

}  // namespace

// sdb and sdc die: md3 has no member that answers. The map still lists the
// hybrid volume with md3 as it knew it, "/volume2" is deleted for real,
// and the map shows it gone.
TEST(TwoVolumes, TwoDeadDisksNeitherFreezeTheMapNorStopAnotherVolumesDeletion) {
    build_volume();
    build_second_volume();
    publish_partitions();
    const std::string md2 = uuid_of("/dev/md2"), md3 = uuid_of("/dev/md3"), md4 = uuid_of("/dev/md4");
    kill_disk("sdb");
    kill_disk("sdc");
    ASSERT_EQ(VELMSpaceMapFileDump(), 2);
    EXPECT_TRUE(map_names(md2) && map_names(md3) && map_names(md4));
    EXPECT_TRUE(syslog_contains("'/dev/md3' cannot be read: space '/dev/vg1/lv' keeps its last known record"));

    EXPECT_EQ(VELMSpaceDeleteByPath("/dev/vg2/lv"), 0);
    EXPECT_EQ(volumes(), std::vector<std::string>{"/volume1"});
    EXPECT_FALSE(map_names(md4));
    EXPECT_TRUE(map_names(md2) && map_names(md3));
    EXPECT_EQ(superblock("sdd5"), "");
    EXPECT_EQ(superblock("sde5"), "");
    EXPECT_EQ(VELMRaidIsDetected("/dev/md4"), 0);
}

// The volume none of whose arrays' identity, or blocks, can be read stays
// in the map as it was; the other volume is brought up to date (its new
// description reaches the meta file). Without an earlier record of such an
// array nothing is known of its space: the map is kept as it is.
void keeps_last_known_record(const std::function<void()> &make) {
    build_volume();
    build_second_volume();
    const std::string md4 = uuid_of("/dev/md4");
    make();
    describe({"/dev/sda", "/dev/sdb", "/dev/sdc"}, "brought up to date");
    ASSERT_EQ(VELMSpaceMapFileDump(), 2);
    EXPECT_TRUE(map_names(md4));
    EXPECT_TRUE(map_names("reference=\"/volume2\""));
    EXPECT_NE(read_file(SPACE_META_STATUS_FILE).find("brought up to date"), std::string::npos);
    EXPECT_EQ(volumes(), (std::vector<std::string>{"/volume1", "/volume2"}));

    const MapFiles before = map_files();
    remove_path(SPACE_MAPPING_FILE);
    EXPECT_EQ(VELMSpaceMapFileDump(), -1);
    EXPECT_FALSE(exists(SPACE_MAPPING_FILE));
    EXPECT_EQ(map_files().history, before.history);
}

TEST(TwoVolumes, AVolumeWhoseIdentityCannotBeReadKeepsItsLastKnownRecord) {
    keeps_last_known_record([] {
        kill_partitions_only("sdd");
        kill_partitions_only("sde");
    });
}

TEST(TwoVolumes, AVolumeWhoseBlocksCannotBeReadKeepsItsLastKnownRecord) {
    keeps_last_known_record([] {
        disks::make_absent_disk("sdd");
        disks::make_absent_disk("sde");
    });
}

// A deletion whose map cannot be rewritten is not reported done.
TEST(TwoVolumes, ADeletionTheMapDoesNotShowFails) {
    build_volume();
    build_second_volume();
    publish_partitions();
    // The history copy cannot be written.
    remove_path(SPACE_HISTORY_FOLDER);
    write_file(SPACE_HISTORY_FOLDER, "");
    EXPECT_EQ(VELMSpaceDeleteByPath("/dev/vg2/lv"), -1);
    EXPECT_TRUE(syslog_contains("failed to re-dump files of space"));
}

// sdc died and its replacement repaired the hybrid volume while neither
// disk of "/volume2" answers: the repair is reported done.
TEST(TwoVolumes, ARepairIsDoneWhileAnotherVolumeCannotBeRead) {
    build_volume();
    build_second_volume();
    const std::string md2 = uuid_of("/dev/md2"), md3 = uuid_of("/dev/md3");
    kill_disk("sdc");
    kill_disk("sdd");
    kill_disk("sde");
    SPACE_INFO *raw = nullptr;
    ASSERT_EQ(VELMSpaceInfoGet("/dev/vg1/lv", &raw), 1);
    space::SpaceInfoOwner owner(raw);
    add_disk("sdf", kTwoTB);
    VLIBCSzList *fresh = disk_list({"/dev/sdf"});
    SPACE_ACTION_REQUEST req{raw, fresh, nullptr, nullptr};
    EXPECT_EQ(VELMSpaceActionCheck(SPACE_TASK_REPAIR, &req), 1);
    SPACE_DISK_INIT init{1, SPACE_DEVICE_HYBRID, fresh, 0, raw, nullptr, nullptr};
    VLIBCSzList *parts = nullptr;
    SPACE_PARTITION *plan = nullptr;
    ASSERT_EQ(VELMSpaceDiskInit(&init, &parts, &plan), 0);
    VLIBCSzListFree(parts);
    EXPECT_EQ(VELMSpaceRaidActionExecute(&req, plan), 0);
    VELMSpacePartitionListFree(plan);
    VLIBCSzListFree(fresh);
    EXPECT_EQ(block_uuids("/dev/sdf"), (std::vector<std::string>{md2, md3}));
    EXPECT_EQ(volumes(), (std::vector<std::string>{"/volume1", "/volume2"}));
}

// md3 did not start: deleting the volume wipes its members' superblocks as
// well as md2's, whether the map still names md3 or only the blocks do
// (a map lost and dumped again after the restart).
void deletes_array_that_did_not_start(const std::string &story) {
    build_volume();
    build_second_volume();
    publish_partitions();
    stop_array("md3");
    if (story == "map dumped") {
        ASSERT_EQ(VELMSpaceMapFileDump(), 2);
    }
    if (story == "map lost and dumped") {
        remove_path(SPACE_MAPPING_FILE);
        ASSERT_EQ(VELMSpaceMapFileDump(), 2);
    }
    ASSERT_NE(superblock("sdb6"), "");
    EXPECT_EQ(VELMSpaceDeleteByPath("/dev/vg1/lv"), 0);
    for (const char *p : {"sda5", "sdb5", "sdc5", "sdb6", "sdc6"}) EXPECT_EQ(superblock(p), "") << p;
    EXPECT_NE(superblock("sdd5"), "");
    EXPECT_EQ(volumes(), std::vector<std::string>{"/volume2"});
    // Nothing is left to assemble md3 again.
    EXPECT_NE(run({"/sbin/mdadm", "/dev/md3", "-A", "/dev/sdb6", "/dev/sdc6"}).status, 0);
}

TEST(TwoVolumes, DeletingRemovesAnArrayThatDidNotStart) { deletes_array_that_did_not_start("map not dumped"); }
TEST(TwoVolumes, DeletingRemovesAnArrayThatDidNotStartAfterADump) { deletes_array_that_did_not_start("map dumped"); }
TEST(TwoVolumes, DeletingRemovesAnArrayOnlyTheBlocksName) { deletes_array_that_did_not_start("map lost and dumped"); }

// A dead disk in any place of the list: every other disk gets the block,
// and the call says one did not.
void every_disk_that_answers_gets_its_block(const std::string &dead) {
    const std::vector<std::string> all{"sda", "sdb", "sdc"};
    build_volume();
    const std::string md2 = uuid_of("/dev/md2");
    kill_disk(dead);
    VELM_BLOCK *block = VELMSpaceBlockAlloc();
    ASSERT_EQ(VELMSpaceDiskBlockGet(dead == "sda" ? "/dev/sdb" : "/dev/sda", block), 1);
    VLIBCSzListClear(block->pRaidUuids);
    VLIBCSzListPush(&block->pRaidUuids, md2.c_str());
    VLIBCSzList *list = disk_list({"/dev/sda", "/dev/sdb", "/dev/sdc"});
    EXPECT_EQ(VELMSpaceDiskBlockSet(list, block), -1);
    VLIBCSzListFree(list);
    VELMSpaceBlockFree(block);
    for (const std::string &disk : all) {
        if (disk != dead) {
            EXPECT_EQ(block_uuids(("/dev/" + disk).c_str()), std::vector<std::string>{md2}) << disk;
        }
    }
}

TEST(TwoVolumes, EveryDiskAfterADeadFirstOneGetsItsBlock) { every_disk_that_answers_gets_its_block("sda"); }
TEST(TwoVolumes, EveryDiskAroundADeadMiddleOneGetsItsBlock) { every_disk_that_answers_gets_its_block("sdb"); }
TEST(TwoVolumes, EveryDiskBeforeADeadLastOneGetsItsBlock) { every_disk_that_answers_gets_its_block("sdc"); }

// md4, the only array of "/volume2", did not start: the volume stays listed
// (crashed) through every dump while its members carry its superblocks,
// and its deletion wipes them and takes it out of the map.
TEST(TwoVolumes, AVolumeNoneOfWhoseArraysStartedStaysListedUntilDeleted) {
    build_volume();
    build_second_volume();
    publish_partitions();
    stop_array("md4");
    ASSERT_EQ(VELMSpaceMapFileDump(), 2);
    EXPECT_EQ(volumes(), (std::vector<std::string>{"/volume1", "/volume2"}));
    ASSERT_EQ(VELMSpaceMapFileDump(), 2);
    EXPECT_EQ(volumes(), (std::vector<std::string>{"/volume1", "/volume2"}));
    EXPECT_EQ(VELMSpaceDeleteByPath("/dev/vg2/lv"), 0);
    EXPECT_EQ(superblock("sdd5"), "");
    EXPECT_EQ(superblock("sde5"), "");
    EXPECT_EQ(volumes(), std::vector<std::string>{"/volume1"});
}

// md's member files of sdc cannot be read: md2 and md3 are unknown for
// themselves only. The map keeps their records and lists both volumes; a
// new disk is free, "/volume2"'s disks are its own, and a disk carrying
// md3's superblock might be md3's member: unknown.
TEST(TwoVolumes, AnArrayThatCannotBeReadLeavesUnknownOnlyTheDisksItMayHold) {
    build_volume();
    build_second_volume();
    add_disk("sdf", kTwoTB);
    publish_partitions();
    ASSERT_EQ(VELMSpaceMapFileDump(), 2);
    const std::string md2 = uuid_of("/dev/md2"), md3 = uuid_of("/dev/md3"), md4 = uuid_of("/dev/md4");
    for (const char *member : {"md2/md/dev-sdc5", "md3/md/dev-sdc6"}) {
        const std::string state = std::string("/sys/block/") + member + "/state";
        remove_path(state);
        make_dir(state);
    }
    auto in_use = [](const char *disk) {
        VLIBCSzList *one = disk_list({disk});
        const int rc = VELMSpaceDiskIsInUse(one);
        VLIBCSzListFree(one);
        return rc;
    };
    EXPECT_EQ(VELMSpaceMapFileDump(), 2);
    EXPECT_TRUE(map_names(md2) && map_names(md3) && map_names(md4));
    EXPECT_EQ(volumes(), (std::vector<std::string>{"/volume1", "/volume2"}));
    EXPECT_EQ(in_use("/dev/sdf"), 0);
    EXPECT_EQ(in_use("/dev/sdd"), 1);
    EXPECT_EQ(in_use("/dev/sdc"), -1);  // a member of both in the map's record
    write_file("/var/lib/fake_mdadm/examine/sdf", read_file("/var/lib/fake_mdadm/examine/sdc6"));
    EXPECT_EQ(in_use("/dev/sdf"), -1);
}
