// A redundancy-1 hybrid volume on 1, 2 and 2 TB disks, from bare disks to
// a fourth disk added: partitions through the fake sfdisk's boot-record
// chain, arrays and group through the stateful mdadm and LVM stand-ins.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "hybrid_support.h"
#include "space_support.h"
#include "velm/core/error.h"
#include "velm/storage/partition.h"
#include "velm/storage/space_block.h"
#include "velm/storage/space_hybrid.h"
#include "velm/storage/volume_mount.h"

using namespace velm::test;
using namespace velm::test::space;
using namespace velm::test::hybrid;

namespace {

constexpr off_t kOneTB = 1953125000LL * 512, kTwoTB = 3906250000LL * 512;

VLIBCSzList *list_of(std::initializer_list<const char *> items) {
    VLIBCSzList *list = VLIBCSzListAlloc(128);
    for (const char *i : items) VLIBCSzListPush(&list, i);
    return list;
}

std::vector<std::string> items(const VLIBCSzList *list) {
    std::vector<std::string> out;
    for (int i = 0; list && i < list->nItem; ++i) out.emplace_back(VLIBCSzListGet(list, i));
    return out;
}

struct Action {
    std::string path;
    int task;
    std::vector<std::string> parts;
    bool operator==(const Action &) const = default;
};
std::ostream &operator<<(std::ostream &os, const Action &a) {
    os << a.task << ":" << a.path << "{";
    for (const auto &p : a.parts) os << p << " ";
    return os << "}";
}

SPACE_INFO *the_volume() {
    SPACE_INFO *raw = nullptr;
    EXPECT_EQ(VELMSpaceInfoEnumByType(SPACE_TYPE_VOLUME, &raw), 1);
    return raw;
}

// Members of each array of the space, by array path.
std::map<std::string, int> members(const SPACE_INFO *space) {
    std::map<std::string, int> out;
    for (const RAID_LIST *n = space->pRaidList; n; n = n->pNext)
        if (n->pInfo) out[n->pInfo->szPath] = VELMRaidDiskCount(n->pInfo->pDisks, RAID_DISK_IN_SYNC);
    return out;
}

std::vector<std::string> block_uuids(const char *disk) {
    VELM_BLOCK *block = VELMSpaceBlockAlloc();
    std::vector<std::string> out;
    if (VELMSpaceDiskBlockGet(disk, block) == 1) out = items(block->pRaidUuids);
    VELMSpaceBlockFree(block);
    return out;
}

}  // namespace

TEST(HybridEndToEnd, ThreeDisksThenAFourth) {
    write_file("/etc.defaults/velminfo.conf",
               "supportraid=\"yes\"\nmaxdisks=\"4\"\ninternalportcfg=\"0xf\"\nesataportcfg=\"0x0\"\n"
               "usbportcfg=\"0xf00\"\ncacheportcfg=\"0x0\"\n");
    write_file("/etc/velminfo.conf", "swap_disks=\"1 2 3 4\"\n");
    raid::install_get_key_value();
    speed_up_sleeps();
    raid::install_sfdisk();
    install_stateful_mdadm();
    install_lvm_tools();
    // The disks with the partition nodes the kernel would make; the system
    // arrays run on a disk of their own that is not part of this story.
    make_disk("sda", {1, 2, 5, 6}, kOneTB);
    make_disk("sdb", {1, 2, 5, 6}, kTwoTB);
    make_disk("sdc", {1, 2, 5, 6}, kTwoTB);
    make_disk("sdh", {1, 2});
    tool({"/sbin/mdadm", "-C", "/dev/md0", "-e", "0.9", "-amd", "-R", "-lraid1", "-n4", "-x0", "/dev/sdh1"});
    tool({"/sbin/mdadm", "-C", "/dev/md1", "-e", "0.9", "-amd", "-R", "-lraid1", "-n4", "-x0", "/dev/sdh2"});

    // Preparation: system partitions joined, p5 on all three, p6 on the
    // two larger disks, in the boot-record chain.
    VLIBCSzList *disks = list_of({"/dev/sda", "/dev/sdb", "/dev/sdc"});
    SPACE_DISK_INIT init{1, SPACE_DEVICE_HYBRID, disks, 0, nullptr, nullptr, nullptr};
    VLIBCSzList *parts = nullptr;
    ASSERT_EQ(VELMSpaceDiskInit(&init, &parts, nullptr), 0);
    EXPECT_EQ(items(parts), (std::vector<std::string>{"/dev/sda5", "/dev/sdb5", "/dev/sdc5", "/dev/sdb6", "/dev/sdc6"}));
    VLIBCSzListFree(parts);
    VLIBCSzListFree(disks);
    for (const char *p : {"/dev/sda1", "/dev/sdb1", "/dev/sdc1"}) EXPECT_TRUE(read_file("/var/lib/fake_mdadm/arrays/md0").find(p) != std::string::npos) << p;
    EXPECT_EQ(RCPartitionConfigs(5, "/dev/sda", nullptr, nullptr), 1943656096u);
    EXPECT_EQ(RCPartitionConfigs(6, "/dev/sdb", nullptr, nullptr), 1953102336u);
    EXPECT_EQ(RCPartitionConfigs(6, "/dev/sda", nullptr, nullptr), ~0ULL);

    // What the creating program does: arrays, group, volume, blocks, map.
    tool({"/sbin/mdadm", "-C", "/dev/md2", "-e", "1.2", "-amd", "-R", "-lraid5", "-n3", "-x0", "/dev/sda5", "/dev/sdb5",
          "/dev/sdc5"});
    tool({"/sbin/mdadm", "-C", "/dev/md3", "-e", "1.2", "-amd", "-R", "-lraid1", "-n2", "-x0", "/dev/sdb6", "/dev/sdc6"});
    for (const char *md : {"/dev/md2", "/dev/md3"}) tool({"/sbin/pvcreate", "-ff", "-y", md});
    tool({"/sbin/vgcreate", "vg1", "/dev/md2", "/dev/md3"});
    tool({"/sbin/lvcreate", "-n", "lv", "-L", "1M", "vg1"});
    ASSERT_TRUE(write_volume_block({"/dev/md2", "/dev/md3"}, {"/dev/sda", "/dev/sdb", "/dev/sdc"}));
    ASSERT_GE(VELMSpaceMapFileDump(), 1);

    SPACE_INFO *space = the_volume();
    ASSERT_NE(space, nullptr);
    EXPECT_STREQ(space->szPath, "/volume1");
    EXPECT_EQ(space->deviceKind, SPACE_DEVICE_HYBRID);
    EXPECT_EQ(space->redundancy, 1);
    EXPECT_EQ(members(space), (std::map<std::string, int>{{"/dev/md2", 3}, {"/dev/md3", 2}}));

    make_dir("/volume1");
    write_file("/proc/mounts", "/dev/vg1/lv /volume1 ext4 rw,relatime 0 0\n");
    VOLUME_MOUNT_VOL_INFO *volumes = VELMVolumeMountVolInfoEnum(nullptr, 0);
    ASSERT_NE(volumes, nullptr);
    EXPECT_STREQ(volumes->szMountPath, "/volume1");
    EXPECT_EQ(volumes->writable, 1);
    EXPECT_EQ(volumes->pNext, nullptr);
    VELMVolumeMountVolInfoFree(volumes);

    // A fourth disk of 2 TB.
    make_disk("sdd", {1, 2, 5, 6}, kTwoTB);
    VLIBCSzList *fresh = list_of({"/dev/sdd"});
    SPACE_ACTION_REQUEST req{space, fresh, nullptr, nullptr};
    EXPECT_EQ(VELMSpaceExpandCheck(SPACE_TASK_EXPAND, &req), 1);

    SPACE_DISK_INIT grow{1, SPACE_DEVICE_HYBRID, fresh, 0, space, nullptr, nullptr};
    SPACE_PARTITION *plan = nullptr;
    int32_t type = 0;
    ASSERT_EQ(VELMSpaceDiskDataPartitionPlan(&grow, &plan, &type), 0);
    SPACE_RAID_ACTION *actions = nullptr;
    ASSERT_EQ(VELMSpaceRaidActionDecide(SPACE_TASK_EXPAND, space, plan, &actions), 0);
    std::vector<Action> got;
    for (const SPACE_RAID_ACTION *a = actions; a; a = a->pNext) got.push_back({a->szRaidPath, a->task, items(a->pPartitions)});
    // md3 is converted in place with its own second member, then grown.
    EXPECT_EQ(got, (std::vector<Action>{{"/dev/md2", 5, {"/dev/sdd5"}},
                                        {"/dev/md3", 5, {"/dev/sdd6"}},
                                        {"/dev/md3", 8, {"/dev/sdc6"}}}));
    VELMSpaceRaidActionFree(actions);
    VELMSpacePartitionListFree(plan);

    plan = nullptr;
    parts = nullptr;
    ASSERT_EQ(VELMSpaceDiskInit(&grow, &parts, &plan), 0);
    EXPECT_EQ(items(parts), (std::vector<std::string>{"/dev/sdd5", "/dev/sdd6"}));
    VLIBCSzListFree(parts);
    char oldUuid[64];
    ASSERT_EQ(VELMRaidUuidGet("/dev/md3", oldUuid, sizeof oldUuid), 1);
    ASSERT_EQ(VELMSpaceRaidActionExecute(&req, plan), 0);
    VELMSpacePartitionListFree(plan);

    char newUuid[64];
    ASSERT_EQ(VELMRaidUuidGet("/dev/md3", newUuid, sizeof newUuid), 1);
    EXPECT_STRNE(newUuid, oldUuid);
    char md2Uuid[64];
    ASSERT_EQ(VELMRaidUuidGet("/dev/md2", md2Uuid, sizeof md2Uuid), 1);
    for (const char *disk : {"/dev/sda", "/dev/sdb", "/dev/sdc", "/dev/sdd"})
        EXPECT_EQ(block_uuids(disk), (std::vector<std::string>{md2Uuid, newUuid})) << disk;
    EXPECT_TRUE(syslog_contains("[Info] Success Dump map file"));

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
