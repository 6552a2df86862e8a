// Preparing disks for a space: system partitions joined to the system
// arrays, then the planned data partitions.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "hybrid_support.h"
#include "space_support.h"
#include "velm/core/error.h"
#include "velm/storage/partition.h"
#include "velm/storage/space_plan.h"

using namespace velm::test;
using namespace velm::test::space;
using Args = std::vector<std::string>;

namespace {

const char *kRaid1 = "level=1\nraid_disks=2\nactive_disks=2\nworking_disks=2\n";

// sda-sdc internal, sdf-sdg eSATA with an expansion unit (sdga, sdgb)
// behind sdg; four bays.
void model(bool raid = true) {
    speed_up_sleeps();
    write_file("/etc.defaults/velminfo.conf",
               std::string("supportraid=\"") + (raid ? "yes" : "no") +
                   "\"\nmaxdisks=\"4\"\ninternalportcfg=\"0x7\"\nesataportcfg=\"0x60\"\nusbportcfg=\"0x30000\"\n"
                   "cacheportcfg=\"0x0\"\n");
    raid::install_get_key_value();
    write_file("/sys/class/scsi_host/host7/velm_pm_info", "velm_device_list=\"/dev/sdga,/dev/sdgb\"\n");
}

VLIBCSzList *list_of(const std::vector<std::string> &items) {
    VLIBCSzList *l = VLIBCSzListAlloc(128);
    for (const auto &i : items) VLIBCSzListPush(&l, i.c_str());
    return l;
}

// The disks whose tables sfdisk changed (listings left out).
std::set<std::string> disks_touched(const FakeProgram &sfdisk) {
    std::set<std::string> out;
    for (const auto &run : raid::runs(sfdisk))
        if (!run.empty() && run[0] != "-l") out.insert(run.back());
    return out;
}

// The tools and system arrays of a growth: the system lives on sdd.
void growth_model() {
    model();
    raid::install_sfdisk();
    raid::install_mdadm();
    raid::make_array(0, kRaid1, {{"sdd1", "in_sync", "0"}});
    raid::make_array(1, kRaid1, {{"sdd2", "in_sync", "0"}});
}

// sda and sdb (`current` sectors each) carry a hybrid space's raid1 on
// their partition 5 of `p5` sectors; sdc (`added` sectors) is the disk to
// add. Call under ASSERT_NO_FATAL_FAILURE.
void hybrid_space_on_p5(off_t current, off_t added, uint64_t p5) {
    for (const char *d : {"sda", "sdb"}) raid::make_disk(d, current);
    raid::make_disk("sdc", added);
    VLIBCSzList *members = list_of({"/dev/sda", "/dev/sdb"});
    ASSERT_EQ(VELMSpaceDiskSysPartitionCreateJoin(members), 0);
    VLIBCSzListFree(members);
    SPACE_PARTITION *existing = VELMSpacePartitionListAlloc();
    existing->partNo = 5;
    existing->size = p5;
    VLIBCSzListPush(&existing->pDisks, "/dev/sda");
    VLIBCSzListPush(&existing->pDisks, "/dev/sdb");
    ASSERT_EQ(VELMSpaceDiskDataPartitionCreate(SPACE_PART_TYPE_LOGICAL, existing), 0);
    VELMSpacePartitionListFree(existing);
}

// The partitions VELMSpaceDiskInitByType gives for adding sdc to that
// space, in order; `ret` is what the call returned.
std::vector<std::string> sdc_parts(int &ret) {
    SPACE_INFO *space =
        hybrid::space_of(SPACE_DEVICE_HYBRID, {{.level = RAID_LEVEL_RAID1, .slots = 2, .inSync = 2, .partNo = 5}});
    VLIBCSzList *disks = list_of({"/dev/sdc"});
    VLIBCSzList *parts = nullptr;
    ret = VELMSpaceDiskInitByType(space, disks, nullptr, &parts);
    std::vector<std::string> names;
    for (int i = 0; parts && i < parts->nItem; ++i) names.emplace_back(VLIBCSzListGet(parts, i));
    VLIBCSzListFree(parts);
    VLIBCSzListFree(disks);
    VELMSpaceInfoFree(space);
    return names;
}

}  // namespace

TEST(DiskInit, SystemPartitionsJoinTheSystemArraysOnInternalDisksOnly) {
    model();
    FakeProgram sfdisk = raid::install_sfdisk();
    FakeProgram mdadm = raid::install_mdadm();
    raid::make_array(0, kRaid1, {{"sda1", "in_sync", "0"}, {"sdc1", "faulty", "1"}});
    raid::make_array(1, kRaid1, {{"sda2", "in_sync", "0"}});
    write_file("/etc/velminfo.conf", "swap_disks=\"1 2 3\"\n");
    for (const char *d : {"sda", "sdb", "sdc", "sdga"}) raid::make_disk(d, 8000000);
    VLIBCSzList *disks = list_of({"/dev/sda", "/dev/sdb", "/dev/sdga", "/dev/sdc"});
    ASSERT_EQ(VELMSpaceDiskSysPartitionCreateJoin(disks), 0);

    // sda is a healthy member and sdc is being repaired: their tables stay.
    EXPECT_EQ(disks_touched(sfdisk), (std::set<std::string>{"/dev/sdb", "/dev/sdga"}));
    auto runs = raid::runs(sfdisk);
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(runs[0], (Args{"--fast-delete", "-1", "/dev/sdb"}));
    auto m = raid::runs(mdadm);
    // Both system arrays grow to the model's four slots first.
    ASSERT_GE(m.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(m[0].begin(), m[0].begin() + 4), (Args{"--grow", "/dev/md0", "-n", "4"}));
    EXPECT_EQ(std::vector<std::string>(m[1].begin(), m[1].begin() + 4), (Args{"--grow", "/dev/md1", "-n", "4"}));
    // The new internal disk joins; the expansion-unit disk joins nothing;
    // sdc, missing from md1, gets its swap partition back.
    std::vector<Args> adds;
    for (const auto &a : m)
        if (a.size() >= 3 && (a[1] == "-a" || a[2] == "-a")) adds.push_back(a);
    std::set<std::string> added;
    for (const auto &a : adds) added.insert(a.back());
    EXPECT_TRUE(added.count("/dev/sdb1")) << "sdb1 joins md0";
    EXPECT_TRUE(added.count("/dev/sdc2")) << "sdc2 joins md1";
    EXPECT_FALSE(added.count("/dev/sdga1"));
    EXPECT_FALSE(added.count("/dev/sda1"));
    EXPECT_TRUE(syslog_contains("[Info] Create system partition of disk path '/dev/sdb', diskID.cnr=1"));
    EXPECT_TRUE(syslog_contains("[Info] Create system partition of disk path '/dev/sdga', diskID.cnr=2"));
    VLIBCSzListFree(disks);
}

// A disk that may neither join the system arrays nor sit in an expansion
// unit is refused before it, or any other disk of the list, is touched.
TEST(DiskInit, AnESataDiskIsRefusedBeforeAnyDiskIsWiped) {
    model();
    FakeProgram sfdisk = raid::install_sfdisk();
    FakeProgram mdadm = raid::install_mdadm();
    raid::make_array(0, kRaid1, {{"sda1", "in_sync", "0"}});
    raid::make_array(1, kRaid1, {{"sda2", "in_sync", "0"}});
    for (const char *d : {"sdb", "sdf"}) raid::make_disk(d, 8000000);
    VLIBCSzList *disks = list_of({"/dev/sdb", "/dev/sdf"});
    EXPECT_EQ(VELMSpaceDiskSysPartitionCreateJoin(disks), -1);
    EXPECT_TRUE(syslog_contains("Bad disk type: '/dev/sdf'"));
    EXPECT_TRUE(raid::runs(sfdisk).empty());
    EXPECT_TRUE(raid::runs(mdadm).empty());
    VLIBCSzListFree(disks);
}

TEST(DiskInit, NothingIsWipedWhenTheSystemCannotBeTold) {
    model();
    FakeProgram sfdisk = raid::install_sfdisk();
    raid::install_mdadm();
    raid::make_disk("sdb", 8000000);
    VLIBCSzList *disks = list_of({"/dev/sdb"});
    // No system arrays to read: no disk can be judged.
    EXPECT_EQ(VELMSpaceDiskSysPartitionCreateJoin(disks), -1);
    EXPECT_TRUE(raid::runs(sfdisk).empty());
    EXPECT_EQ(VELMSpaceDiskSysPartitionCreateJoin(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    VLIBCSzListFree(disks);

    // A name that is no disk stops before anything is changed on it.
    raid::make_array(0, kRaid1, {{"sda1", "in_sync", "0"}});
    raid::make_array(1, kRaid1, {{"sda2", "in_sync", "0"}});
    disks = list_of({"/dev/sdq", "/dev/bogus"});
    EXPECT_EQ(VELMSpaceDiskSysPartitionCreateJoin(disks), -1);
    EXPECT_TRUE(syslog_contains("Failed to parse disk path /dev/sdq"));
    VLIBCSzListFree(disks);
}

TEST(DiskInit, WithoutRaidTheSystemDiskIsSkipped) {
    model(false);
    FakeProgram sfdisk = raid::install_sfdisk();
    for (const char *d : {"sda", "sdb"}) raid::make_disk(d, 8000000);
    VLIBCSzList *disks = list_of({"/dev/sda", "/dev/sdb"});
    ASSERT_EQ(VELMSpaceDiskSysPartitionCreateJoin(disks), 0);
    EXPECT_EQ(disks_touched(sfdisk), (std::set<std::string>{"/dev/sdb"}));
    VLIBCSzListFree(disks);
}

TEST(DiskInit, LogicalPartitionsFromThePlanInTheChain) {
    model();
    FakeProgram sfdisk = raid::install_sfdisk();
    raid::install_mdadm();
    raid::make_array(0, kRaid1, {{"sda1", "in_sync", "0"}});
    raid::make_array(1, kRaid1, {{"sda2", "in_sync", "0"}});
    const off_t oneTB = 1953125000, twoTB = 3906250000;
    raid::make_disk("sda", oneTB);
    raid::make_disk("sdb", twoTB);
    raid::make_disk("sdc", twoTB);
    VLIBCSzList *disks = list_of({"/dev/sda", "/dev/sdb", "/dev/sdc"});
    SPACE_DISK_INIT init{1, SPACE_DEVICE_HYBRID, disks, 0, nullptr, nullptr, nullptr};
    VLIBCSzList *parts = nullptr;
    SPACE_PARTITION *plan = nullptr;
    ASSERT_EQ(VELMSpaceDiskInit(&init, &parts, &plan), 0);
    std::vector<std::string> names;
    for (int i = 0; i < parts->nItem; ++i) names.emplace_back(VLIBCSzListGet(parts, i));
    EXPECT_EQ(names, (std::vector<std::string>{"/dev/sda5", "/dev/sdb5", "/dev/sdc5", "/dev/sdb6", "/dev/sdc6"}));
    // Every planned partition is in the disk's table with the planned size,
    // each after the one before with the gap between.
    for (const SPACE_PARTITION *e = plan; e; e = e->pNext) {
        for (int i = 0; i < e->pDisks->nItem; ++i) {
            const char *disk = VLIBCSzListGet(e->pDisks, i);
            uint64_t start = 0;
            EXPECT_EQ(RCPartitionConfigs(e->partNo, disk, &start, nullptr), e->size) << disk << e->partNo;
            uint64_t before = 0;
            uint64_t beforeSize = RCPartitionConfigs(e->partNo - 1, disk, &before, nullptr);
            if (e->partNo > 5) {
                EXPECT_EQ(start, before + beforeSize + 16096) << disk << e->partNo;
            }
        }
    }
    EXPECT_EQ(RCPartitionConfigs(6, "/dev/sda", nullptr, nullptr), ~0ULL);
    VELMSpacePartitionListFree(plan);
    VLIBCSzListFree(parts);

    // Neither output: nothing to do.
    EXPECT_EQ(VELMSpaceDiskInit(&init, nullptr, nullptr), -1);
    EXPECT_TRUE(syslog_contains("Bad parameters: no disk"));

    // A plan reaching partition 16 is refused before any disk is touched.
    SPACE_PARTITION *many = nullptr;
    for (int n = 5; n <= 16; ++n) {
        SPACE_PARTITION *e = VELMSpacePartitionListAlloc();
        e->partNo = n;
        e->size = 2097152;
        VLIBCSzListPush(&e->pDisks, "/dev/sdb");
        VELMSpacePartitionListPush(&many, e);
    }
    remove_path(sfdisk.log);
    EXPECT_EQ(VELMSpaceDiskDataPartitionCreate(SPACE_PART_TYPE_LOGICAL, many), -1);
    EXPECT_FALSE(exists(sfdisk.log));
    EXPECT_TRUE(syslog_contains("Bad logical partition number: 16"));
    // Up to 15 they are all made, in one chain.
    SPACE_PARTITION *last = many;
    while (last->pNext->pNext) last = last->pNext;
    VELMSpacePartitionListFree(last->pNext);
    last->pNext = nullptr;
    ASSERT_EQ(VELMSpaceDiskDataPartitionCreate(SPACE_PART_TYPE_LOGICAL, many), 0);
    for (int n = 5; n <= 15; ++n) EXPECT_EQ(RCPartitionConfigs(n, "/dev/sdb", nullptr, nullptr), 2097152u) << n;
    VELMSpacePartitionListFree(many);
    VLIBCSzListFree(disks);
}

TEST(DiskInit, ByTypeUsesTheSpacesRedundancy) {
    model();
    raid::install_sfdisk();
    raid::install_mdadm();
    raid::make_array(0, kRaid1, {{"sda1", "in_sync", "0"}});
    raid::make_array(1, kRaid1, {{"sda2", "in_sync", "0"}});
    raid::make_disk("sdb", 40000000);
    raid::make_disk("sdc", 40000000);
    VLIBCSzList *disks = list_of({"/dev/sdb", "/dev/sdc"});
    SPACE_INFO *space = VELMSpaceInfoAlloc();
    space->type = SPACE_TYPE_VOLUME;
    space->deviceKind = SPACE_DEVICE_HYBRID;
    space->redundancy = 1;
    VLIBCSzList *parts = nullptr;
    ASSERT_EQ(VELMSpaceDiskInitByType(space, disks, nullptr, &parts), 0);
    ASSERT_NE(parts, nullptr);
    EXPECT_EQ(parts->nItem, 2);
    EXPECT_STREQ(VLIBCSzListGet(parts, 0), "/dev/sdb5");
    VLIBCSzListFree(parts);

    // Other types give nothing; an SSD cache's disks get one cache partition each.
    space->type = 32;
    EXPECT_EQ(VELMSpaceDiskInitByType(space, disks, nullptr, &parts), 0);
    EXPECT_EQ(parts, nullptr);
    space->type = SPACE_TYPE_SSD_CACHE;
    ASSERT_EQ(VELMSpaceDiskInitByType(space, disks, nullptr, &parts), 0);
    ASSERT_NE(parts, nullptr);
    EXPECT_EQ(parts->nItem, 2);
    EXPECT_STREQ(VLIBCSzListGet(parts, 0), "/dev/sdb1");
    VLIBCSzListFree(parts);
    EXPECT_EQ(VELMSpaceDiskInitByType(nullptr, disks, nullptr, &parts), -1);
    VELMSpaceInfoFree(space);
    VLIBCSzListFree(disks);
}

// A disk added to a hybrid space is cut against the space: the partitions
// its arrays use, with their sizes, and the new partitions that the free
// space of all the disks gives. Only the added disk is cleaned first: the
// current disks keep their partitions and get the new ones after them.
TEST(DiskInit, ADiskForAHybridSpaceIsCutAsTheSpacesArraysAre) {
    growth_model();
    const off_t twoTB = 3906250000;
    const uint64_t p5 = 1943656096;  // as a plan over 1 TB disks cut it
    // The space's raid1 takes half of each disk.
    ASSERT_NO_FATAL_FAILURE(hybrid_space_on_p5(twoTB, twoTB, p5));
    uint64_t sda5Start = 0;
    ASSERT_EQ(RCPartitionConfigs(5, "/dev/sda", &sda5Start, nullptr), p5);

    int ret = -1;
    const std::vector<std::string> names = sdc_parts(ret);
    ASSERT_EQ(ret, 0);
    EXPECT_EQ(names, (std::vector<std::string>{"/dev/sdc5", "/dev/sda6", "/dev/sdb6", "/dev/sdc6"}));
    for (const char *d : {"/dev/sda", "/dev/sdb", "/dev/sdc"}) {
        uint64_t start = 0;
        EXPECT_EQ(RCPartitionConfigs(5, d, &start, nullptr), p5) << d;
        EXPECT_EQ(start, sda5Start) << d;
        EXPECT_NE(RCPartitionConfigs(6, d, nullptr, nullptr), ~0ULL) << d;
    }
}

// A growth cuts the new partitions of the current disks after their last
// one, inside their extended partition: whole cylinders of what the disk
// has after the reserved area, which can end up to a cylinder before the
// aligned size. Cut from the aligned size, partition 6 would reach past it
// and sfdisk would refuse it (or write it across the disk's last sectors).
TEST(DiskInit, NewPartitionsOfAGrowthStayInsideTheExtendedPartition) {
    growth_model();
    const uint64_t plannerP5 = 1943656096;  // as a plan over 1 TB disks cut it
    struct Case {
        const char *name;
        off_t current, added;  // sectors of sda and sdb, and of sdc
        uint64_t p5, p6;
        std::vector<std::string> parts;
    } cases[] = {
        // The aligned size gives partition 6 1953134464 sectors, 16032 past
        // the extended partition's end.
        {"cut by the planner",
         3906259968,
         3906259968,
         plannerP5,
         1953118400,
         {"/dev/sdc5", "/dev/sda6", "/dev/sdb6", "/dev/sdc6"}},
        {"partition 5 cut otherwise",
         3906314259,
         3906314259,
         1000000000,
         2896824704,
         {"/dev/sdc5", "/dev/sda6", "/dev/sdb6", "/dev/sdc6"}},
        // Only the current disks have room for partition 6.
        {"current disks only", 3906259968, 1953125000, plannerP5, 1953118400, {"/dev/sdc5", "/dev/sda6", "/dev/sdb6"}},
        // Where the aligned size fits, it gives the size.
        {"room to spare",
         3906250000,
         3906250000,
         plannerP5,
         1953118400,
         {"/dev/sdc5", "/dev/sda6", "/dev/sdb6", "/dev/sdc6"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(hybrid_space_on_p5(c.current, c.added, c.p5));
        int ret = -1;
        const std::vector<std::string> names = sdc_parts(ret);
        EXPECT_EQ(ret, 0) << c.name;
        EXPECT_EQ(names, c.parts) << c.name;
        for (const std::string &part : names) {
            const std::string disk = part.substr(0, 8);
            const int partNo = std::stoi(part.substr(8));
            uint64_t start = 0, extStart = 0;
            const uint64_t size = RCPartitionConfigs(partNo, disk.c_str(), &start, nullptr);
            const uint64_t extSize = RCPartitionConfigs(3, disk.c_str(), &extStart, nullptr);
            EXPECT_EQ(size, partNo == 5 ? c.p5 : c.p6) << c.name << " " << part;
            EXPECT_LE(start + size, extStart + extSize) << c.name << " " << part;
        }
    }
}
