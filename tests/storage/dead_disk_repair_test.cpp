// Repairing and growing the 1/2/2 TB hybrid volume when a disk has died or
// an array changed under the plan: the replacement is cut from the working
// members, measured against them, and nothing is reshaped that is no
// longer healthy.
#include <gtest/gtest.h>

#include <map>
#include <tuple>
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

// What the stand-in keeps of each array: level, slots, UUID, members.
std::map<std::string, std::string> arrays_state() {
    std::map<std::string, std::string> out;
    for (const std::string &md : dir_entries("/var/lib/fake_mdadm/arrays"))
        out[md] = read_file("/var/lib/fake_mdadm/arrays/" + md);
    return out;
}

// md marks one member faulty (the disk itself still answers).
void fail_member(const std::string &md, const std::string &member) {
    const std::string dir = "/sys/block/" + md + "/md/dev-" + member;
    write_file(dir + "/state", "faulty\n");
    write_file(dir + "/slot", "none\n");
}

// A 2 TB replacement for the dead disk is checked, cut and added to both
// arrays; a 1 TB one is refused, since both arrays had a member on it.
void repair_with_dead(const char *dead) {
    build_volume();
    const std::string md2 = uuid_of("/dev/md2"), md3 = uuid_of("/dev/md3");
    const uint64_t p5 = RCPartitionConfigs(5, "/dev/sdb", nullptr, nullptr);
    const uint64_t p6 = RCPartitionConfigs(6, "/dev/sdb", nullptr, nullptr);
    kill_disk(dead);
    SPACE_INFO *space = the_volume();
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(space->status.flags & SPACE_FLAG_DEGRADED, SPACE_FLAG_DEGRADED);

    add_disk("sde", kOneTB);
    VLIBCSzList *small = disk_list({"/dev/sde"});
    SPACE_ACTION_REQUEST smallReq{space, small, nullptr, nullptr};
    EXPECT_EQ(VELMSpaceActionCheck(SPACE_TASK_REPAIR, &smallReq), 0);
    EXPECT_TRUE(syslog_contains("disk size is not enough."));
    VLIBCSzListFree(small);

    add_disk("sdd", kTwoTB);
    VLIBCSzList *fresh = disk_list({"/dev/sdd"});
    SPACE_ACTION_REQUEST req{space, fresh, nullptr, nullptr};
    EXPECT_EQ(VELMSpaceActionCheck(SPACE_TASK_REPAIR, &req), 1);
    SPACE_DISK_INIT init{1, SPACE_DEVICE_HYBRID, fresh, 0, space, nullptr, nullptr};
    VLIBCSzList *parts = nullptr;
    SPACE_PARTITION *plan = nullptr;
    ASSERT_EQ(VELMSpaceDiskInit(&init, &parts, &plan), 0);
    EXPECT_EQ(items(parts), (std::vector<std::string>{"/dev/sdd5", "/dev/sdd6"}));
    VLIBCSzListFree(parts);
    // Partitions the size of the working members'.
    EXPECT_EQ(RCPartitionConfigs(5, "/dev/sdd", nullptr, nullptr), p5);
    EXPECT_EQ(RCPartitionConfigs(6, "/dev/sdd", nullptr, nullptr), p6);

    ASSERT_EQ(VELMSpaceRaidActionExecute(&req, plan), 0);
    VELMSpacePartitionListFree(plan);
    const auto state = arrays_state();
    EXPECT_NE(state.at("md2").find("/dev/sdd5"), std::string::npos);
    EXPECT_NE(state.at("md3").find("/dev/sdd6"), std::string::npos);
    // The replacement and the working disks name both arrays, whatever
    // place the dead disk had in the list of the space's disks.
    const char *alive = std::string(dead) == "sdb" ? "/dev/sdc" : "/dev/sdb";
    for (const char *disk : {"/dev/sda", alive, "/dev/sdd"})
        EXPECT_EQ(block_uuids(disk), (std::vector<std::string>{md2, md3})) << disk;
    VELMSpaceInfoFree(space);
    VLIBCSzListFree(fresh);
}

}  // namespace

// sdb is every array's middle member.
TEST(DeadDiskRepair, AReplacementForTheMiddleDisk) { repair_with_dead("sdb"); }
// md lists sdc first (its members come last in the directory): the plan
// used to read the partitions and the minimum size from the dead disk.
TEST(DeadDiskRepair, AReplacementForTheDiskListedFirst) { repair_with_dead("sdc"); }

TEST(DeadDiskRepair, TheSizeAReplacementMustReachIsNeverZero) {
    build_volume();
    const uint64_t end6 = [] {
        uint64_t start = 0;
        const uint64_t size = RCPartitionConfigs(6, "/dev/sdb", &start, nullptr);
        return (start + size) * 512;
    }();
    kill_disk("sdc");
    SPACE_INFO *space = the_volume();
    ASSERT_NE(space, nullptr);
    // The arrays that had a member on sdc reach to the end of partition 6,
    // read on sdb.
    SPACE_MIN_SIZE_QUERY q{space, nullptr, 7};
    uint64_t size = 0;
    ASSERT_EQ(VELMSpaceMinimalDiskSizeGet(&q, &size), 0);
    EXPECT_EQ(size, end6);

    // No working member tells partition 6: the minimum is unknown, and the
    // check refuses rather than take any disk.
    raid::fail_when("sfdisk", "-N6");
    size = 77;
    EXPECT_EQ(VELMSpaceMinimalDiskSizeGet(&q, &size), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_NO_DEVICE);
    add_disk("sdd", kTwoTB);
    VLIBCSzList *fresh = disk_list({"/dev/sdd"});
    SPACE_ACTION_REQUEST req{space, fresh, nullptr, nullptr};
    EXPECT_EQ(VELMSpaceDiskIsSizeEnoughForAction(SPACE_TASK_REPAIR, space, fresh), -1);
    EXPECT_EQ(VELMSpaceActionCheck(SPACE_TASK_REPAIR, &req), 0);
    VLIBCSzListFree(fresh);
    VELMSpaceInfoFree(space);
}

TEST(DeadDiskRepair, AGrowthRefusesArraysThatDegradedSinceItWasPlanned) {
    build_volume();
    SPACE_INFO *space = the_volume();
    ASSERT_NE(space, nullptr);
    add_disk("sdd", kTwoTB);
    VLIBCSzList *fresh = disk_list({"/dev/sdd"});
    SPACE_ACTION_REQUEST req{space, fresh, nullptr, nullptr};
    ASSERT_EQ(VELMSpaceExpandCheck(SPACE_TASK_EXPAND, &req), 1);
    SPACE_DISK_INIT init{1, SPACE_DEVICE_HYBRID, fresh, 0, space, nullptr, nullptr};
    SPACE_PARTITION *plan = nullptr;
    VLIBCSzList *parts = nullptr;
    ASSERT_EQ(VELMSpaceDiskInit(&init, &parts, &plan), 0);
    VLIBCSzListFree(parts);

    // Between the plan and its execution a member of each array fails in
    // turn: no array is converted, added to or reshaped.
    for (const auto &[md, member, slot] : {std::tuple{"md2", "sda5", "0"}, std::tuple{"md3", "sdb6", "0"}}) {
        SCOPED_TRACE(md);
        fail_member(md, member);
        const auto before = arrays_state();
        // A plan of its own: the execution takes the disks out of the one it runs.
        SPACE_PARTITION *again = nullptr;
        int32_t type = 0;
        ASSERT_EQ(VELMSpaceDiskDataPartitionPlan(&init, &again, &type), 0);
        EXPECT_EQ(VELMSpaceRaidActionExecute(&req, again), -1);
        VELMSpacePartitionListFree(again);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_SPACE_REFUSED);
        EXPECT_EQ(arrays_state(), before);
        EXPECT_TRUE(syslog_contains(std::string("RAID [/dev/") + md + "] is not healthy"));
        // Back in sync for the next case: nothing was touched.
        write_file(std::string("/sys/block/") + md + "/md/dev-" + member + "/state", "in_sync\n");
        write_file(std::string("/sys/block/") + md + "/md/dev-" + member + "/slot", std::string(slot) + "\n");
    }
    VELMSpacePartitionListFree(plan);
    VLIBCSzListFree(fresh);
    VELMSpaceInfoFree(space);
}

TEST(DeadDiskRepair, AConversionRefusesAPartnerThatFailedSincePlanning) {
    build_volume();
    SPACE_INFO *space = the_volume();
    ASSERT_NE(space, nullptr);
    // The plan converts md3 in place with its own second member, sdc6,
    // which fails before the conversion runs: md3 is neither stopped nor
    // made again.
    fail_member("md3", "sdc6");
    RAID_INFO *md3 = nullptr;
    ASSERT_EQ(VELMRaidInfoGet("/dev/md3", &md3), 1);
    const auto before = arrays_state();
    char partner[] = "/dev/sdc6";
    SPACE_RAID1_TO_5 convert{space, md3, md3->pDisks, partner, nullptr};
    EXPECT_EQ(VELMSpaceMigrateRaid1To5(&convert), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_SPACE_REFUSED);
    EXPECT_EQ(arrays_state(), before);
    EXPECT_EQ(VELMRaidIsDetected("/dev/md3"), 1);
    EXPECT_TRUE(syslog_contains("Member /dev/sdc6 of /dev/md3 is not in sync, not converted"));
    VELMRaidInfoFree(md3);
    VELMSpaceInfoFree(space);
}

// A member failed and was taken out of md2 after the plan was made: no
// member is flagged any more, but md2 runs on two of its three slots. It
// is neither added to nor reshaped.
TEST(DeadDiskRepair, AGrowthRefusesAnArrayWhoseFailedMemberWasRemoved) {
    build_volume();
    SPACE_INFO *space = the_volume();
    ASSERT_NE(space, nullptr);
    add_disk("sdd", kTwoTB);
    VLIBCSzList *fresh = disk_list({"/dev/sdd"});
    SPACE_ACTION_REQUEST req{space, fresh, nullptr, nullptr};
    ASSERT_EQ(VELMSpaceExpandCheck(SPACE_TASK_EXPAND, &req), 1);
    SPACE_DISK_INIT init{1, SPACE_DEVICE_HYBRID, fresh, 0, space, nullptr, nullptr};
    SPACE_PARTITION *plan = nullptr;
    VLIBCSzList *parts = nullptr;
    ASSERT_EQ(VELMSpaceDiskInit(&init, &parts, &plan), 0);
    VLIBCSzListFree(parts);
    space::tool({"/sbin/mdadm", "/dev/md2", "-f", "/dev/sda5"});
    space::tool({"/sbin/mdadm", "/dev/md2", "-r", "/dev/sda5"});
    const auto before = arrays_state();
    EXPECT_EQ(VELMSpaceRaidActionExecute(&req, plan), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_SPACE_REFUSED);
    EXPECT_EQ(arrays_state(), before);
    EXPECT_TRUE(syslog_contains("RAID [/dev/md2] is not healthy"));
    VELMSpacePartitionListFree(plan);
    VLIBCSzListFree(fresh);
    VELMSpaceInfoFree(space);
}
