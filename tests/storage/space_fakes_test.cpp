// The stateful fake mdadm and LVM tools answer the product as the real tools
// do; the space tests build their appliances with them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "space_support.h"
#include "velm/core/error.h"
#include "velm/storage/lvm.h"
#include "velm/storage/raid.h"

using namespace velm::test;
using namespace velm::test::space;

namespace {

using velm::storage::RaidInfoOwner;

// Spares are marked with a suffix, and the names are sorted so that comparisons do not depend on
// the order in which the array reports its members. If the array cannot be read, the failure is
// recorded and the result is empty.
std::vector<std::string> members(const char *md) {
    RAID_INFO *raw = nullptr;
    EXPECT_EQ(VELMRaidInfoGet(md, &raw), 1);
    RaidInfoOwner info(raw);
    std::vector<std::string> out;
    for (const RAID_DISK *d = info ? info->pDisks : nullptr; d; d = d->pNext)
        out.push_back(std::string(d->szName) + (d->state == RAID_DISK_SPARE ? ":spare" : ""));
    std::sort(out.begin(), out.end());
    return out;
}

// The setup runs anew before each test. It provides four disks with partitions 5 and 6 but no
// arrays or groups, so each test creates what it needs.
class Fakes : public testing::Test {
protected:
    void SetUp() override {
        raid::write_defaults();
        for (const char *d : {"sda", "sdb", "sdc", "sdd"}) make_disk(d, {5, 6});
        install_stateful_mdadm();
        install_lvm_tools();
    }
};

}  // namespace

TEST_F(Fakes, MdadmKeepsArraysAcrossCreateAddGrowStopAndAssemble) {
    VLIBCSzList *devs = VLIBCSzListAlloc(128);
    for (const char *d : {"/dev/sda5", "/dev/sdb5", "/dev/sdc5"}) VLIBCSzListPush(&devs, d);
    RAID_CREATE_REQUEST req{};
    req.szDevice = const_cast<char *>("/dev/md2");
    req.level = RAID_LEVEL_RAID5;
    req.raidDevices = 3;
    // The request only borrows the list, which therefore stays alive until the creation has
    // returned.
    req.pMembers = devs;
    ASSERT_EQ(VELMRaidCreate(&req), 0);
    VLIBCSzListFree(devs);
    RAID_INFO *raw = nullptr;
    ASSERT_EQ(VELMRaidInfoGet("/dev/md2", &raw), 1);
    RaidInfoOwner info(raw);
    EXPECT_EQ(info->level, RAID_LEVEL_RAID5);
    EXPECT_EQ(info->raidDisks, 3);
    EXPECT_EQ(info->status, RAID_STATUS_NORMAL);
    // Three members of 1 MiB leave 2 MiB for data, since RAID5 spends one member's worth on
    // parity.
    EXPECT_EQ(info->devSize, 2u << 20);
    char uuid[64] = {};
    ASSERT_EQ(VELMRaidUuidGet("/dev/md2", uuid, sizeof uuid), 1);
    EXPECT_STREQ(uuid, "1a2b0001:00000002:00000007:0000000d");

    // A fourth device joins as a spare, growing makes it active.
    ASSERT_EQ(VELMRaidAdd("/dev/md2", "/dev/sdd5"), 0);
    EXPECT_EQ(members("/dev/md2"),
              (std::vector<std::string>{"/dev/sda5", "/dev/sdb5", "/dev/sdc5", "/dev/sdd5:spare"}));
    // The argument is a difference and not a total: 3 slots plus 1 make 4, which turns the spare
    // into an active member.
    ASSERT_EQ(VELMRaidDevCountChange("/dev/md2", 1), 0);
    EXPECT_EQ(members("/dev/md2"), (std::vector<std::string>{"/dev/sda5", "/dev/sdb5", "/dev/sdc5", "/dev/sdd5"}));

    ASSERT_EQ(VELMRaidStop("/dev/md2"), 0);
    EXPECT_EQ(VELMRaidIsDetected("/dev/md2"), 0);
    // A stopped array takes no new member. It has to be assembled again from its four devices, and
    // all four must then be back.
    EXPECT_NE(run({"/sbin/mdadm", "/dev/md2", "-a", "/dev/sdd6"}).status, 0);
    tool({"/sbin/mdadm", "/dev/md2", "-A", "--run", "/dev/sda5", "/dev/sdb5", "/dev/sdc5", "/dev/sdd5"});
    EXPECT_EQ(members("/dev/md2").size(), 4u);

    // What mdadm refuses.
    struct Refused {
        // Each row breaks one rule. The first names three devices for two slots and no spares, the
        // second reuses the name of md2 while it runs, the third shrinks four slots to three, and
        // the last asks for a level that does not exist.
        std::vector<std::string> argv;
        const char *why;
    } refused[] = {
        {{"/sbin/mdadm", "-C", "/dev/md3", "-R", "-lraid1", "-n2", "-x0", "/dev/sda6", "/dev/sdb6", "/dev/sdc6"},
         "more devices than raid + spare"},
        {{"/sbin/mdadm", "-C", "/dev/md2", "-R", "-lraid1", "-n2", "-x0", "/dev/sda6", "/dev/sdb6"}, "running array"},
        {{"/sbin/mdadm", "--grow", "/dev/md2", "-n", "3"}, "fewer slots"},
        {{"/sbin/mdadm", "-C", "/dev/md3", "-R", "-lraid7", "-n2", "/dev/sda6", "/dev/sdb6"}, "unknown level"},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(run(r.argv).status, 2);
    }
    // A refused creation must not leave a device node behind.
    EXPECT_FALSE(exists("/dev/md3"));

    tool({"/sbin/mdadm", "--zero-superblock", "/dev/sda5"});
    // Examining a member relies on its superblock, so the command has to fail once that has been
    // erased.
    EXPECT_NE(run({"/sbin/mdadm", "-E", "/dev/sda5"}).status, 0);
}

TEST_F(Fakes, LvmToolsShareOneStateThatTheListingsReport) {
    tool({"/sbin/mdadm", "-C", "/dev/md2", "-R", "-lraid1", "-n2", "-x0", "/dev/sda5", "/dev/sdb5"});
    tool({"/sbin/pvcreate", "-ff", "-y", "/dev/md2"});
    tool({"/sbin/vgcreate", "vg1", "/dev/md2"});
    tool({"/sbin/lvcreate", "-n", "volume_1", "-L", "256K", "vg1"});
    tool({"/sbin/lvcreate", "-n", "iscsi_0", "-L", "128K", "vg1"});
    // The mirror offers 1 MiB, so a 2 MiB volume cannot fit. The next call fails because md2
    // already belongs to vg1. Neither failure may change the state that the listings report below.
    EXPECT_NE(run({"/sbin/lvcreate", "-n", "big", "-L", "2M", "vg1"}).status, 0);
    EXPECT_NE(run({"/sbin/vgcreate", "vg2", "/dev/md2"}).status, 0);

    LVM_VG_SB_LIST *groups = nullptr;
    ASSERT_EQ(VELMLvmVgSbEnum(&groups), 1);
    // This pointer borrows from the list, so the checks that use it come before the list is freed.
    const LVM_VG_SB *vg = groups->pVg;
    EXPECT_STREQ(vg->szPath, "/dev/vg1");
    EXPECT_STREQ(vg->szUuid, "vguuid-1");
    EXPECT_EQ(vg->size, 1u << 20);
    // The volumes take 256 KiB and 128 KiB, together 384 KiB, which leaves 640 KiB of the 1 MiB
    // group.
    EXPECT_EQ(vg->freeSize, (1u << 20) - 384 * 1024);
    ASSERT_EQ(vg->pPvList->nItem, 1);
    EXPECT_STREQ(VLIBCSzListGet(vg->pPvList, 0), "/dev/md2");
    ASSERT_NE(vg->pLvList, nullptr);
    EXPECT_STREQ(vg->pLvList->szName, "volume_1");
    EXPECT_EQ(vg->pLvList->size, 256u * 1024);
    ASSERT_NE(vg->pLvList->pNext, nullptr);
    EXPECT_STREQ(vg->pLvList->pNext->szName, "iscsi_0");
    VELMLvmVgSbListFree(groups);

    char uuid[64] = {};
    // Success is 0 here, while the corresponding call for arrays returns 1.
    ASSERT_EQ(VELMLvmLvUuidGet("/dev/vg1/iscsi_0", uuid, sizeof uuid), 0);
    EXPECT_STREQ(uuid, "lvuuid-3");
    LVM_PV_SB_LIST *pvs = nullptr;
    ASSERT_EQ(VELMLvmPvSbEnum(&pvs), 1);
    EXPECT_STREQ(pvs->pPv->szVgPath, "/dev/vg1");
    EXPECT_EQ(pvs->pPv->pvCount, 1);
    VELMLvmPvSbListFree(pvs);

    ASSERT_EQ(VELMLvmLvRemove("/dev/vg1", "volume_1"), 0);
    EXPECT_FALSE(exists("/dev/vg1/volume_1"));
    EXPECT_FALSE(exists("/dev/mapper/vg1-volume_1"));
    // The second removal fails because the first one took the volume out of the shared state as
    // well as its two device nodes. The other volume's node must remain.
    EXPECT_EQ(VELMLvmLvRemove("/dev/vg1", "volume_1"), -1);
    EXPECT_TRUE(exists("/dev/mapper/vg1-iscsi_0"));
}
