// A redundancy-1 hybrid volume on 1, 2 and 2 TB disks, from bare disks to
// a fourth disk added: partitions through the fake sfdisk's boot-record
// chain, arrays and group through the stateful mdadm and LVM stand-ins.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "dead_disk_fixture.h"
#include "velm/core/error.h"
#include "velm/storage/partition.h"
#include "velm/storage/space_block.h"
#include "velm/storage/space_hybrid.h"
#include "velm/storage/volume_mount.h"

using namespace velm::test;
using namespace velm::test::space;
using namespace velm::test::hybrid;
using namespace velm::test::dead_disk;

namespace {

// The C action list is copied into these values so that a whole plan can be compared in one
// EXPECT_EQ; the order in the vector counts as well as the contents.
struct Action {
    std::string path;
    int task;
    std::vector<std::string> parts;
    bool operator==(const Action &) const = default;
};
// Found by gtest through the namespace of Action. Adding sdd5 to md2 prints as
// "5:/dev/md2{/dev/sdd5 }".
std::ostream &operator<<(std::ostream &os, const Action &a) {
    os << a.task << ":" << a.path << "{";
    for (const auto &p : a.parts) os << p << " ";
    return os << "}";
}

}  // namespace

TEST(HybridEndToEnd, ThreeDisksThenAFourth) {
    appliance();

    // Preparation: system partitions joined, p5 on all three, p6 on the
    // two larger disks, in the boot-record chain.
    VLIBCSzList *disks = disk_list({"/dev/sda", "/dev/sdb", "/dev/sdc"});
    // The fifth field is null because there is no volume yet; the growth further down passes the
    // existing space there.
    SPACE_DISK_INIT init{1, SPACE_DEVICE_HYBRID, disks, 0, nullptr, nullptr, nullptr};
    VLIBCSzList *parts = nullptr;
    ASSERT_EQ(VELMSpaceDiskInit(&init, &parts, nullptr), 0);
    // The list runs by partition number first and by disk second. sda has no entry among the sixth
    // partitions because the 1 TB disk has no room left for one.
    EXPECT_EQ(items(parts), (std::vector<std::string>{"/dev/sda5", "/dev/sdb5", "/dev/sdc5", "/dev/sdb6", "/dev/sdc6"}));
    VLIBCSzListFree(parts);
    VLIBCSzListFree(disks);
    for (const char *p : {"/dev/sda1", "/dev/sdb1", "/dev/sdc1"}) EXPECT_TRUE(read_file("/var/lib/fake_mdadm/arrays/md0").find(p) != std::string::npos) << p;
    EXPECT_EQ(RCPartitionConfigs(5, "/dev/sda", nullptr, nullptr), 1943656096u);
    EXPECT_EQ(RCPartitionConfigs(6, "/dev/sdb", nullptr, nullptr), 1953102336u);
    // ~0ULL is the answer for a partition that does not exist, so it must not be taken for a size.
    EXPECT_EQ(RCPartitionConfigs(6, "/dev/sda", nullptr, nullptr), ~0ULL);

    // What the creating program does: arrays, group, volume, blocks, map.
    tool({"/sbin/mdadm", "-C", "/dev/md2", "-e", "1.2", "-amd", "-R", "-lraid5", "-n3", "-x0", "/dev/sda5", "/dev/sdb5",
          "/dev/sdc5"});
    // Only two disks carry a sixth partition, so md3 starts as a mirror. This is what later forces
    // a conversion before a third member can add capacity.
    tool({"/sbin/mdadm", "-C", "/dev/md3", "-e", "1.2", "-amd", "-R", "-lraid1", "-n2", "-x0", "/dev/sdb6", "/dev/sdc6"});
    for (const char *md : {"/dev/md2", "/dev/md3"}) tool({"/sbin/pvcreate", "-ff", "-y", md});
    tool({"/sbin/vgcreate", "vg1", "/dev/md2", "/dev/md3"});
    tool({"/sbin/lvcreate", "-n", "lv", "-L", "1M", "vg1"});
    // The blocks must be on the disks before the dump, since the map is put together from what the
    // disks say about their group.
    ASSERT_TRUE(write_volume_block({"/dev/md2", "/dev/md3"}, {"/dev/sda", "/dev/sdb", "/dev/sdc"}));
    ASSERT_GE(VELMSpaceMapFileDump(), 1);

    SPACE_INFO *space = the_volume();
    ASSERT_NE(space, nullptr);
    EXPECT_STREQ(space->szPath, "/volume1");
    EXPECT_EQ(space->deviceKind, SPACE_DEVICE_HYBRID);
    EXPECT_EQ(space->redundancy, 1);
    EXPECT_EQ(members(space), (std::map<std::string, int>{{"/dev/md2", 3}, {"/dev/md3", 2}}));

    make_dir("/volume1");
    // The enumeration reads this line for the mount path, and "rw" is what makes the volume
    // writable below.
    write_file("/proc/mounts", "/dev/vg1/lv /volume1 ext4 rw,relatime 0 0\n");
    VOLUME_MOUNT_VOL_INFO *volumes = VELMVolumeMountVolInfoEnum(nullptr, 0);
    ASSERT_NE(volumes, nullptr);
    EXPECT_STREQ(volumes->szMountPath, "/volume1");
    EXPECT_EQ(volumes->writable, 1);
    EXPECT_EQ(volumes->pNext, nullptr);
    VELMVolumeMountVolInfoFree(volumes);

    // A fourth disk of 2 TB.
    make_disk("sdd", {1, 2, 5, 6}, kTwoTB);
    VLIBCSzList *fresh = disk_list({"/dev/sdd"});
    // The last field is the progress callback; null means that nobody listens.
    SPACE_ACTION_REQUEST req{space, fresh, nullptr, nullptr};
    EXPECT_EQ(VELMSpaceExpandCheck(SPACE_TASK_EXPAND, &req), 1);

    SPACE_DISK_INIT grow{1, SPACE_DEVICE_HYBRID, fresh, 0, space, nullptr, nullptr};
    SPACE_PARTITION *plan = nullptr;
    int32_t type = 0;
    // The plan is first made on its own so that the decided actions can be looked at. It is freed
    // again, and VELMSpaceDiskInit returns another one for the run.
    ASSERT_EQ(VELMSpaceDiskDataPartitionPlan(&grow, &plan, &type), 0);
    SPACE_RAID_ACTION *actions = nullptr;
    // The first planned action heads the list and later ones follow in reverse order, so md3's
    // grow (5) stands before its conversion (8) although the conversion was planned first.
    ASSERT_EQ(VELMSpaceRaidActionDecide(SPACE_TASK_EXPAND, space, plan, &actions), 0);
    std::vector<Action> got;
    for (const SPACE_RAID_ACTION *a = actions; a; a = a->pNext) got.push_back({a->szRaidPath, a->task, items(a->pPartitions)});
    // md3 is converted in place with its own second member, then grown.
    EXPECT_EQ(got, (std::vector<Action>{{"/dev/md2", 5, {"/dev/sdd5"}},
                                        {"/dev/md3", 5, {"/dev/sdd6"}},
                                        {"/dev/md3", 8, {"/dev/sdc6"}}}));
    VELMSpaceRaidActionFree(actions);
    VELMSpacePartitionListFree(plan);

    // Both pointers still hold lists that were freed above, so they are cleared before being used
    // as outputs again.
    plan = nullptr;
    parts = nullptr;
    ASSERT_EQ(VELMSpaceDiskInit(&grow, &parts, &plan), 0);
    EXPECT_EQ(items(parts), (std::vector<std::string>{"/dev/sdd5", "/dev/sdd6"}));
    VLIBCSzListFree(parts);
    char oldUuid[64];
    // Read before the run, because the conversion writes new superblocks and the old UUID cannot
    // be had from the array afterwards.
    ASSERT_EQ(VELMRaidUuidGet("/dev/md3", oldUuid, sizeof oldUuid), 1);
    ASSERT_EQ(VELMSpaceRaidActionExecute(&req, plan), 0);
    VELMSpacePartitionListFree(plan);

    char newUuid[64];
    ASSERT_EQ(VELMRaidUuidGet("/dev/md3", newUuid, sizeof newUuid), 1);
    EXPECT_STRNE(newUuid, oldUuid);
    char md2Uuid[64];
    ASSERT_EQ(VELMRaidUuidGet("/dev/md2", md2Uuid, sizeof md2Uuid), 1);
    // sda has no member in md3 and must still name it: a block lists the arrays of the whole
    // volume, not those of its own disk.
    for (const char *disk : {"/dev/sda", "/dev/sdb", "/dev/sdc", "/dev/sdd"})
        EXPECT_EQ(block_uuids(disk), (std::vector<std::string>{md2Uuid, newUuid})) << disk;
    EXPECT_TRUE(syslog_contains("[Info] Success Dump map file"));

    // The record was read before the growth and still describes three disks, so the volume is
    // looked up again.
    VELMSpaceInfoFree(space);
    space = the_volume();
    ASSERT_NE(space, nullptr);
    // md2 on four disks; md3, which only the 2 TB disks carry, on three, now raid5.
    EXPECT_EQ(members(space), (std::map<std::string, int>{{"/dev/md2", 4}, {"/dev/md3", 3}}));
    for (const RAID_LIST *n = space->pRaidList; n; n = n->pNext) EXPECT_EQ(n->pInfo->level, RAID_LEVEL_RAID5);
    EXPECT_EQ(VELMSpaceIsBusy(space), 0);
    EXPECT_EQ(space->status.flags, 0);
    VELMSpaceInfoFree(space);
    VLIBCSzListFree(fresh);
}
