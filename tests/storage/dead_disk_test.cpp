// A hybrid volume (md2 raid5 on sda5/sdb5/sdc5, md3 raid1 on sdb6/sdc6, vg1
// over both) whose disk dies, whose array does not start or whose array
// status cannot be read: what cannot be read is unknown, never absent or
// free. The volume never vanishes, its disks never look free, and no array
// is made over the data of one that did not start.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dead_disk_fixture.h"
#include "velm/core/error.h"
#include "velm/storage/space_hybrid.h"

using namespace velm::test;
using namespace velm::test::dead_disk;

namespace {

// The examine text the stand-in keeps for a partition (its superblock).
std::string superblock(const std::string &partition) {
    const std::string path = "/var/lib/fake_mdadm/examine/" + partition;
    return exists(path) ? read_file(path) : "";
}

int in_use(const char *disk) {
    VLIBCSzList *list = disk_list({disk});
    const int rc = VELMSpaceDiskIsInUse(list);
    VLIBCSzListFree(list);
    return rc;
}

bool map_names(const std::string &uuid) { return read_file(SPACE_MAPPING_FILE).find(uuid) != std::string::npos; }

}  // namespace

// Only "not running" leaves an array out of the map; any other failure of
// its status requests leaves that array unknown: it keeps its last known
// record, so the map stays as it was byte for byte (the history gains the
// dump's copy). Only an array the previous map has no record of keeps the
// map, its history and the meta file as they were, and fails the dump.
TEST(DeadDiskMap, AStatusRequestThatFailsKeepsTheArraysLastKnownRecord) {
    build_volume();
    const std::string md2 = uuid_of("/dev/md2"), md3 = uuid_of("/dev/md3");
    const MapFiles before = map_files();
    ASSERT_TRUE(map_names(md2) && map_names(md3));
    ASSERT_FALSE(before.meta.empty());
    struct Case {
        const char *request;
        int error;
    } cases[] = {
        {"GET_ARRAY_INFO", EIO},
        {"GET_ARRAY_INFO", EBUSY},
        {"MD_SYNC_STATUS", EIO},
        {"BLKGETSIZE64", EIO},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.request) + " " + std::to_string(c.error));
        clear_faults();
        write_file(SPACE_MAPPING_FILE, before.map);
        inject_fault(c.request, "/dev/md2", 0, c.error);
        EXPECT_EQ(VELMSpaceMapFileDump(), 1);
        EXPECT_EQ(read_file(SPACE_MAPPING_FILE), before.map);
        EXPECT_EQ(read_file(SPACE_META_STATUS_FILE), before.meta);
        EXPECT_NE(in_use("/dev/sdb"), 0);  // md2's member: in use or unknown, never free

        // The map that would have to be written without md2.
        remove_path(SPACE_MAPPING_FILE);
        const MapFiles unknown = map_files();
        EXPECT_EQ(VELMSpaceMapFileDump(), -1);
        EXPECT_EQ(map_files(), unknown);
    }
    clear_faults();
    write_file(SPACE_MAPPING_FILE, before.map);

    // "Not running" is the one answer that leaves an array out of the
    // running ones; the volume whose block names it stays, crashed.
    clear_faults();
    fail_array_info("md2", ENODEV);
    EXPECT_EQ(VELMSpaceMapFileDump(), 1);
    EXPECT_TRUE(map_names(md2) && map_names(md3));
    SPACE_INFO *space = the_volume();
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(space->status.flags & SPACE_FLAG_CRASHED, SPACE_FLAG_CRASHED);
    EXPECT_EQ(VELMSpaceIsBusy(space), 1);
    VELMSpaceInfoFree(space);
}

// sdc dies; md keeps its members as faulty and lists them first. The
// volume is still listed, degraded, with both arrays and their identities
// (read from a working member), and no disk under it looks free.
TEST(DeadDiskMap, ADeadDiskLeavesTheVolumeListedDegradedAndItsDisksInUse) {
    build_volume();
    const std::string md2 = uuid_of("/dev/md2"), md3 = uuid_of("/dev/md3");
    kill_disk("sdc");
    EXPECT_EQ(uuid_of("/dev/md2"), md2);
    EXPECT_EQ(uuid_of("/dev/md3"), md3);
    ASSERT_EQ(VELMSpaceMapFileDump(), 1);
    EXPECT_TRUE(map_names(md2) && map_names(md3));
    SPACE_INFO *space = the_volume();
    ASSERT_NE(space, nullptr);
    EXPECT_STREQ(space->szPath, "/volume1");
    EXPECT_EQ(space->status.flags, SPACE_FLAG_DEGRADED);
    EXPECT_EQ(VELMRaidListCount(space->pRaidList), 2);
    VELMSpaceInfoFree(space);
    for (const char *disk : {"/dev/sda", "/dev/sdb", "/dev/sdc"}) EXPECT_EQ(in_use(disk), 1) << disk;
}

// A disk is never free because something could not be read.
TEST(DeadDiskMap, ADiskIsNeverFreeBecauseAStateCannotBeRead) {
    build_volume();
    add_disk("sdd", kTwoTB);
    const std::string map = read_file(SPACE_MAPPING_FILE);
    struct Case {
        const char *name;
        std::function<void()> make;
        const char *disk;
        int wanted;
    } cases[] = {
        {"a disk of the volume", [] {}, "/dev/sdb", 1},
        {"a new disk", [] {}, "/dev/sdd", 0},
        {"the map file missing", [] { remove_path(SPACE_MAPPING_FILE); }, "/dev/sdd", -1},
        {"an array whose status cannot be read", [] { fail_array_info("md2", EIO); }, "/dev/sda", -1},
        // md2 is unknown for itself only: a disk that neither its last
        // record nor any superblock ties to it gets its own answer.
        {"an array whose status cannot be read, a new disk", [] { fail_array_info("md2", EIO); }, "/dev/sdd", 0},
        {"a disk that does not answer", [] { kill_disk("sdd"); }, "/dev/sdd", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        EXPECT_EQ(in_use(c.disk), c.wanted);
        clear_faults();
        write_file(SPACE_MAPPING_FILE, map);
    }
}

// md3 did not start: the volume is crashed, never healthy, whether the map
// was dumped since (it keeps md3), not dumped, or lost (as after a restart:
// the group was made over two arrays and one is known). It is refused for
// growth, and md3's partitions are never taken for a new array.
TEST(DeadDiskGrowth, AVolumeWhoseArrayDidNotStartIsCrashedAndNeverGrown) {
    build_volume();
    const std::string md3 = uuid_of("/dev/md3");
    ASSERT_FALSE(md3.empty());
    const std::string sb6 = superblock("sdb6"), sc6 = superblock("sdc6");
    ASSERT_NE(sb6.find(md3), std::string::npos);
    stop_array("md3");
    add_disk("sdd", kTwoTB);
    const char *stories[] = {"map not dumped", "map dumped", "map lost and dumped"};
    for (const char *story : stories) {
        SCOPED_TRACE(story);
        if (std::string(story) == "map dumped") {
            ASSERT_EQ(VELMSpaceMapFileDump(), 1);
        }
        if (std::string(story) == "map lost and dumped") {
            remove_path(SPACE_MAPPING_FILE);
            ASSERT_EQ(VELMSpaceMapFileDump(), 1);
        }
        if (std::string(story) != "map lost and dumped") {
            // The map keeps md3 and its path: a new array goes elsewhere.
            EXPECT_TRUE(map_names(md3));
            VLIBCSzList *free_md = VLIBCSzListAlloc(64);
            EXPECT_EQ(VELMSpacePathUnusedGet(SPACE_NAME_MD, 1, &free_md), 0);
            EXPECT_STREQ(VLIBCSzListGet(free_md, 0), "/dev/md4");
            VLIBCSzListFree(free_md);
        }
        SPACE_INFO *space = the_volume();
        ASSERT_NE(space, nullptr);
        EXPECT_EQ(space->status.flags & SPACE_FLAG_CRASHED, SPACE_FLAG_CRASHED);
        EXPECT_EQ(VELMSpaceIsBusy(space), 1);

        VLIBCSzList *fresh = disk_list({"/dev/sdd"});
        SPACE_ACTION_REQUEST req{space, fresh, nullptr, nullptr};
        VLIBCErrSetCode(0);
        EXPECT_EQ(VELMSpaceExpandCheck(SPACE_TASK_EXPAND, &req), 0);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_SPACE_REFUSED);
        EXPECT_EQ(VELMSpaceActionCheck(SPACE_TASK_EXPAND, &req), 0);
        SPACE_DISK_INIT grow{1, SPACE_DEVICE_HYBRID, fresh, 0, space, nullptr, nullptr};
        SPACE_PARTITION *plan = nullptr;
        VLIBCSzList *parts = nullptr;
        EXPECT_EQ(VELMSpaceDiskInit(&grow, &parts, &plan), -1);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_SPACE_REFUSED);
        EXPECT_EQ(parts, nullptr);
        EXPECT_EQ(plan, nullptr);
        int32_t type = 0;
        ASSERT_EQ(VELMSpaceDiskDataPartitionPlan(&grow, &plan, &type), 0);
        SPACE_RAID_ACTION *actions = nullptr;
        EXPECT_EQ(VELMSpaceRaidActionDecide(SPACE_TASK_EXPAND, space, plan, &actions), 0);
        EXPECT_EQ(actions, nullptr);
        EXPECT_EQ(VELMSpaceRaidActionExecute(&req, plan), -1);
        VELMSpacePartitionListFree(plan);
        VLIBCSzListFree(fresh);
        VELMSpaceInfoFree(space);
        EXPECT_EQ(superblock("sdb6"), sb6);
        EXPECT_EQ(superblock("sdc6"), sc6);
    }
    EXPECT_TRUE(syslog_contains("an array of it does not run or cannot be read"));
}

// Whatever a plan says, an array is never created over a partition that
// carries another array's superblock or that cannot be read; an array made
// again in place over its own members (the RAID1 to RAID5 conversion) is.
TEST(DeadDiskGrowth, NoArrayIsCreatedOverAnotherArraysPartitions) {
    build_volume();
    add_disk("sdd", kTwoTB);
    const std::string md3 = uuid_of("/dev/md3");
    const std::string sb6 = superblock("sdb6");
    stop_array("md3");
    struct Case {
        const char *name;
        std::vector<const char *> members;
        int wanted;
    } cases[] = {
        {"the partitions of md3, which did not start", {"/dev/sdb6", "/dev/sdc6", "/dev/sdd6"}, -1},
        {"a member of the running md2", {"/dev/sdd6", "/dev/sda5"}, -1},
        {"a partition that does not answer", {"/dev/sdd6", "/dev/sde6"}, -1},
        {"free partitions", {"/dev/sdd6", "/dev/sdd5"}, 0},
    };
    disks::make_absent_disk("sde6");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VLIBCSzList *members = VLIBCSzListAlloc(128);
        for (const char *m : c.members) VLIBCSzListPush(&members, m);
        RAID_CREATE_REQUEST req{};
        req.szDevice = const_cast<char *>("/dev/md4");
        req.level = RAID_LEVEL_RAID1;
        req.raidDevices = members->nItem;
        req.pMembers = members;
        req.resync = 1;
        EXPECT_EQ(VELMRaidCreate(&req), c.wanted);
        VLIBCSzListFree(members);
    }
    EXPECT_EQ(superblock("sdb6"), sb6);
    EXPECT_TRUE(syslog_contains("'/dev/sdb6' carries the superblock of RAID /dev/md3 (UUID " + md3 +
                                "): refusing to create an array over it"));

    // Growing the space by a new array over md3's place is refused the same.
    space::tool({"/sbin/mdadm", "-S", "/dev/md4"});
    SPACE_INFO *space = the_volume();
    ASSERT_NE(space, nullptr);
    VLIBCSzList *parts = disk_list({"/dev/sdb6", "/dev/sdc6", "/dev/sdd6"});
    EXPECT_EQ(VELMSpaceExpandByCreateRaid(space, "/dev/md3", RAID_LEVEL_RAID5, parts), -1);
    VLIBCSzListFree(parts);
    VELMSpaceInfoFree(space);
    EXPECT_EQ(superblock("sdb6"), sb6);
}
