// The 1/2/2 TB hybrid volume grown by a fourth disk when the power goes in
// the middle: after the restart the arrays assemble from their members, the
// map finds the volume whole, and running the growth again completes it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dead_disk_fixture.h"
#include "velm/core/error.h"
#include "velm/storage/partition.h"
#include "velm/storage/space_block.h"
#include "velm/storage/space_hybrid.h"

using namespace velm::test;
using namespace velm::test::dead_disk;

namespace {

// The power goes and comes back: the arrays stop, the map in /tmp is lost,
// the start-up assembles each array from its members' superblocks and
// brings the group up, and the map is dumped again.
void restart(const std::map<std::string, std::vector<std::string>> &arrays) {
    for (const auto &[md, parts] : arrays) space::tool({"/sbin/mdadm", "-S", md});
    remove_path(SPACE_MAPPING_FILE);
    for (const auto &[md, parts] : arrays) {
        RunResult r = run([&] {
            std::vector<std::string> argv{"/sbin/mdadm", md, "-A"};
            argv.insert(argv.end(), parts.begin(), parts.end());
            return argv;
        }());
        ASSERT_EQ(r.status, 0) << md << ": " << r.err;
    }
    space::tool({"/sbin/vgchange", "-ay", "vg1"});
    ASSERT_EQ(VELMSpaceMapFileDump(), 1);
}

// The whole growth by sdd as the owner's program runs it.
void grow_by_sdd() {
    SPACE_INFO *space = the_volume();
    ASSERT_NE(space, nullptr);
    VLIBCSzList *fresh = disk_list({"/dev/sdd"});
    SPACE_ACTION_REQUEST req{space, fresh, nullptr, nullptr};
    EXPECT_EQ(VELMSpaceExpandCheck(SPACE_TASK_EXPAND, &req), 1);
    SPACE_DISK_INIT init{1, SPACE_DEVICE_HYBRID, fresh, 0, space, nullptr, nullptr};
    SPACE_PARTITION *plan = nullptr;
    VLIBCSzList *parts = nullptr;
    EXPECT_EQ(VELMSpaceDiskInit(&init, &parts, &plan), 0);
    VLIBCSzListFree(parts);
    EXPECT_EQ(VELMSpaceRaidActionExecute(&req, plan), 0);
    VELMSpacePartitionListFree(plan);
    VLIBCSzListFree(fresh);
    VELMSpaceInfoFree(space);
}

}  // namespace

TEST(HybridPowerCut, AfterTheConversionMadeTheArrayAgainTheDataIsStillFound) {
    build_volume();
    const std::string md2 = uuid_of("/dev/md2"), old3 = uuid_of("/dev/md3");
    add_disk("sdd", kTwoTB);
    // What the conversion of md3 does up to making it again, then the
    // power goes: the members carry the new UUID, the blocks the old one.
    space::tool({"/sbin/vgchange", "-an", "vg1"});
    space::tool({"/sbin/mdadm", "-S", "/dev/md3"});
    space::tool({"/sbin/mdadm", "-C", "/dev/md3", "-e", "1.2", "-amd", "-R", "--assume-clean", "-l1", "-n2",
                 "/dev/sdb6", "/dev/sdc6"});
    const std::string new3 = uuid_of("/dev/md3");
    ASSERT_NE(new3, old3);
    restart({{"/dev/md2", {"/dev/sda5", "/dev/sdb5", "/dev/sdc5"}}, {"/dev/md3", {"/dev/sdb6", "/dev/sdc6"}}});

    // The map places an array by the group its members' blocks name, not
    // by the UUID list: the volume is whole and healthy, its disks in use.
    SPACE_INFO *space = the_volume();
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(members(space), (std::map<std::string, int>{{"/dev/md2", 3}, {"/dev/md3", 2}}));
    EXPECT_EQ(space->status.flags, 0);
    VLIBCSzList *held = disk_list({"/dev/sdb"});
    EXPECT_EQ(VELMSpaceDiskIsInUse(held), 1);
    VLIBCSzListFree(held);
    VELMSpaceInfoFree(space);
    EXPECT_EQ(block_uuids("/dev/sdb"), (std::vector<std::string>{md2, old3}));

    // Run again, the growth converts md3 once more and the blocks, which
    // named neither UUID of this conversion, are listed from the arrays.
    grow_by_sdd();
    const std::string now3 = uuid_of("/dev/md3");
    for (const char *disk : {"/dev/sda", "/dev/sdb", "/dev/sdc", "/dev/sdd"})
        EXPECT_EQ(block_uuids(disk), (std::vector<std::string>{md2, now3})) << disk;
    space = the_volume();
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(members(space), (std::map<std::string, int>{{"/dev/md2", 4}, {"/dev/md3", 3}}));
    VELMSpaceInfoFree(space);
}

TEST(HybridPowerCut, AGrowthCutShortAfterTheFirstArrayIsCompletedWhenRunAgain) {
    build_volume();
    add_disk("sdd", kTwoTB);
    // The power goes after md2 took sdd5 and before md3 took sdd6 (the
    // run stops there as it would).
    raid::fail_when("mdadm", "/dev/md3 -a /dev/sdd6");
    {
        SPACE_INFO *space = the_volume();
        ASSERT_NE(space, nullptr);
        VLIBCSzList *fresh = disk_list({"/dev/sdd"});
        SPACE_ACTION_REQUEST req{space, fresh, nullptr, nullptr};
        SPACE_DISK_INIT init{1, SPACE_DEVICE_HYBRID, fresh, 0, space, nullptr, nullptr};
        SPACE_PARTITION *plan = nullptr;
        VLIBCSzList *parts = nullptr;
        ASSERT_EQ(VELMSpaceDiskInit(&init, &parts, &plan), 0);
        VLIBCSzListFree(parts);
        EXPECT_EQ(VELMSpaceRaidActionExecute(&req, plan), -1);
        VELMSpacePartitionListFree(plan);
        VLIBCSzListFree(fresh);
        VELMSpaceInfoFree(space);
    }
    remove_path("/var/lib/fake_mdadm/fail");
    restart({{"/dev/md2", {"/dev/sda5", "/dev/sdb5", "/dev/sdc5", "/dev/sdd5"}}, {"/dev/md3", {"/dev/sdb6", "/dev/sdc6"}}});
    const std::string md2 = uuid_of("/dev/md2");
    uint64_t start5 = 0;
    const uint64_t size5 = RCPartitionConfigs(5, "/dev/sdd", &start5, nullptr);
    SPACE_INFO *space = the_volume();
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(members(space), (std::map<std::string, int>{{"/dev/md2", 4}, {"/dev/md3", 2}}));
    VELMSpaceInfoFree(space);

    // sdd serves the volume; a partition of it with another array's
    // superblock makes it a disk in use all the same.
    write_file("/dev/sdd7", "");
    raid::examine("sdd7", "          Version : 1.2\n       Array UUID : 0badf00d:0badf00d:0badf00d:0badf00d\n"
                          "             Name : velm:9\n       Raid Level : raid1\n     Raid Devices : 2\n"
                          "      Device Role : Active device 0\n           Events : 1\n");
    {
        SPACE_INFO *volume = the_volume();
        VLIBCSzList *again = disk_list({"/dev/sdd"});
        SPACE_ACTION_REQUEST req{volume, again, nullptr, nullptr};
        EXPECT_EQ(VELMSpaceExpandCheck(SPACE_TASK_EXPAND, &req), 0);
        EXPECT_TRUE(syslog_contains("/dev/sdd7 holds RAID /dev/md9 of no array of /dev/vg1/lv"));
        VLIBCSzListFree(again);
        VELMSpaceInfoFree(volume);
    }
    remove_path("/dev/sdd7");
    remove_path("/var/lib/fake_mdadm/examine/sdd7");

    // Run again with the same disk: sdd serves this volume only, so it is
    // no obstacle; its partition 5 stays md2's member, untouched, and its
    // partition 6 joins md3.
    grow_by_sdd();
    EXPECT_TRUE(syslog_contains("[Info] /dev/sdd serves /dev/vg1/lv already: its partitions are kept"));
    uint64_t start5again = 0;
    EXPECT_EQ(RCPartitionConfigs(5, "/dev/sdd", &start5again, nullptr), size5);
    EXPECT_EQ(start5again, start5);
    EXPECT_NE(read_file("/var/lib/fake_mdadm/examine/sdd5").find(md2), std::string::npos);
    space = the_volume();
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(members(space), (std::map<std::string, int>{{"/dev/md2", 4}, {"/dev/md3", 3}}));
    VELMSpaceInfoFree(space);

    // A disk of another space stays refused.
    space = the_volume();
    space::write_map({space::space_xml("/dev/md9", "/volume2", space::raid_xml("/dev/md9", "md9-uuid", "raid1"),
                                "<volume path=\"/volume2\" dev_path=\"/dev/md9\"></volume>")});
    raid::make_array(9, "level=1\nraid_disks=1\nactive_disks=1\nworking_disks=1\n", {{"sde1", "in_sync", "0"}});
    add_disk("sde", kTwoTB);
    VLIBCSzList *other = disk_list({"/dev/sde"});
    SPACE_ACTION_REQUEST req{space, other, nullptr, nullptr};
    EXPECT_EQ(VELMSpaceExpandCheck(SPACE_TASK_EXPAND, &req), 0);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_SPACE_REFUSED);
    VLIBCSzListFree(other);
    VELMSpaceInfoFree(space);
}
