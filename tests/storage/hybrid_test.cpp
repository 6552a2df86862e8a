// Hybrid RAID growth: actions planned from a partition plan, and carried
// out against the stateful mdadm and LVM stand-ins.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hybrid_support.h"
#include "space_support.h"
#include "velm/core/error.h"
#include "velm/storage/space_block.h"
#include "velm/storage/space_hybrid.h"
#include "velm/storage/space_layer.h"
#include "velm/storage/space_lock.h"

using namespace velm::test;
using namespace velm::test::space;
using namespace velm::test::hybrid;

namespace {

// A Basic array is also written as R1 in the tables: it is a raid1 with a single slot.
constexpr int R1 = RAID_LEVEL_RAID1, R5 = RAID_LEVEL_RAID5, R6 = RAID_LEVEL_RAID6;

// In the expected lists a conversion carries the level it leads to, while the grow planned along
// with it still carries the old one: {md2, R5, 8} is followed by {md2, R1, 5}. The task numbers in
// the cases are 1 for a creation, 4 for a repair, 5 for a grow, 7 for Basic to raid1 and 8 for
// raid1 to raid5.
struct Action {
    std::string path;
    int level, task;
    std::vector<std::string> parts;
    bool operator==(const Action &) const = default;
};
std::ostream &operator<<(std::ostream &os, const Action &a) {
    os << a.task << ":" << a.path << ":" << a.level << "{";
    for (const auto &p : a.parts) os << p << " ";
    return os << "}";
}

// Copies the list in its own order, which the tests check, into strings that outlive
// VELMSpaceRaidActionFree. A null list, meaning that nothing was planned, gives an empty vector.
std::vector<Action> actions(const SPACE_RAID_ACTION *list) {
    std::vector<Action> out;
    for (; list; list = list->pNext) {
        Action a{list->szRaidPath, list->level, list->task, {}};
        for (int i = 0; i < list->pPartitions->nItem; ++i) a.parts.emplace_back(VLIBCSzListGet(list->pPartitions, i));
        out.push_back(a);
    }
    return out;
}

// Builds the plan by hand, without partitioning disks: {5, {"sdd", "sde"}} stands for a fifth
// partition on /dev/sdd and on /dev/sde. The caller frees the list.
SPACE_PARTITION *plan_of(const std::vector<std::pair<int, std::vector<std::string>>> &entries) {
    SPACE_PARTITION *plan = nullptr;
    for (const auto &[partNo, disks] : entries) {
        SPACE_PARTITION *e = VELMSpacePartitionListAlloc();
        e->partNo = partNo;
        // The same size for every entry, so that the planning test can check that each action
        // carries it on.
        e->size = 1000;
        for (const auto &d : disks) VLIBCSzListPush(&e->pDisks, ("/dev/" + d).c_str());
        VELMSpacePartitionListPush(&plan, e);
    }
    return plan;
}

// Eight internal bays, sda to sdh.
void model() {
    // One bit for each port: 0xff sets bits 0 to 7, the eight bays, and 0xf00 sets bits 8 to 11,
    // so the USB ports do not overlap the internal ones.
    write_file("/etc.defaults/velminfo.conf",
               "supportraid=\"yes\"\ninternalportcfg=\"0xff\"\nesataportcfg=\"0x0\"\nusbportcfg=\"0xf00\"\n"
               "cacheportcfg=\"0x0\"\n");
    raid::install_get_key_value();
    speed_up_sleeps();
}

// The caller owns the list and frees it with VLIBCSzListFree.
VLIBCSzList *list_of(std::initializer_list<const char *> items) {
    VLIBCSzList *list = VLIBCSzListAlloc(128);
    for (const char *i : items) VLIBCSzListPush(&list, i);
    return list;
}

// /volume1 on vg1 over md2 (raid5 on the fifth partitions of sda, sdb, sdc)
// and, when asked, md3 (raid1 on the sixth partitions of sda and sdb),
// built with the stand-in tools, its blocks written and mapped.
SPACE_INFO *built_space(bool withRaid1) {
    for (const char *d : {"sda", "sdb", "sdc", "sdd", "sde"}) make_disk(d, {5, 6, 7});
    install_stateful_mdadm();
    install_lvm_tools();
    tool({"/sbin/mdadm", "-C", "/dev/md2", "-e", "1.2", "-amd", "-R", "-lraid5", "-n3", "-x0", "/dev/sda5", "/dev/sdb5",
          "/dev/sdc5"});
    std::vector<const char *> raids = {"/dev/md2"};
    if (withRaid1) {
        tool({"/sbin/mdadm", "-C", "/dev/md3", "-e", "1.2", "-amd", "-R", "-lraid1", "-n2", "-x0", "/dev/sda6", "/dev/sdb6"});
        raids.push_back("/dev/md3");
    }
    // The physical volumes come first because the group is made from them, and the logical volume
    // can only be cut from a group that exists.
    for (const char *md : raids) tool({"/sbin/pvcreate", "-ff", "-y", md});
    if (withRaid1) {
        tool({"/sbin/vgcreate", "vg1", "/dev/md2", "/dev/md3"});
    } else {
        tool({"/sbin/vgcreate", "vg1", "/dev/md2"});
    }
    tool({"/sbin/lvcreate", "-n", "lv", "-L", "1M", "vg1"});
    // sdd and sde get no block here, so a block found on one of them later must come from the
    // growth.
    EXPECT_TRUE(write_volume_block(raids, {"/dev/sda", "/dev/sdb", "/dev/sdc"}));
    // EXPECT and not ASSERT in this function: a fatal gtest assertion returns without a value,
    // which a function returning a pointer cannot do. When the lookup fails the result stays null,
    // so callers check it before going on.
    EXPECT_GE(VELMSpaceMapFileDump(), 1);
    SPACE_INFO *space = nullptr;
    EXPECT_EQ(VELMSpaceInfoGet("/dev/vg1/lv", &space), 1);
    return space;
}

// A fresh record of a stand-in tool's runs from now on (its state stays).
FakeProgram fresh(const std::string &tool) {
    // mdadm has a script of its own, while the LVM commands share one.
    const std::string fixtureFile = tool == "mdadm" ? "space/mdadm.sh" : "space/lvm.sh";
    // Installing the program again gives an empty record, and the body sources the same fixture
    // script, whose state lies in files and is therefore kept. This also replaces a special
    // wrapper that a test may have put at the path.
    return install_fake("/sbin/" + tool, ". '" + fixture(fixtureFile) + "'");
}

// The progress callback gets no context pointer, so what it sees is kept in globals. They survive
// from one test to the next: a test clears what it is going to read before its run. Entry i of
// gStageArrays belongs to entry i of gStages.
std::vector<int> gStages;
std::vector<std::vector<std::string>> gStageArrays;
void record(SPACE_PROGRESS *p) {
    gStages.push_back(p->stage);
    std::vector<std::string> arrays;
    // A stage without an array list still adds an empty vector, which keeps the two records the
    // same length.
    for (int i = 0; p->pArrays && i < p->pArrays->nItem; ++i) arrays.emplace_back(VLIBCSzListGet(p->pArrays, i));
    gStageArrays.push_back(arrays);
}

// The mdadm runs as "<verb> <array>": "-C /dev/md3", "-a /dev/md2", "-n /dev/md2", ...
std::vector<std::string> md_steps(const FakeProgram &mdadm) {
    // Turns the differing argument orders into one form: "--grow /dev/md2 -n 4" becomes "-n
    // /dev/md2", and "/dev/md2 -a /dev/sdd5" becomes "-a /dev/md2". Runs of other shapes are left
    // out, so the lists show changes and not queries.
    std::vector<std::string> out;
    for (const auto &run : raid::runs(mdadm)) {
        // Guards the use of run[1] below.
        if (run.size() < 2) continue;
        if (run[0] == "-C" || run[0] == "-S") out.push_back(run[0] + " " + run[1]);
        else if (run[0] == "--grow" && run.size() > 2) out.push_back(run[2] + " " + run[1]);
        else if (run[1] == "-a" || run[1] == "-A") out.push_back(run[1] + " " + run[0]);
    }
    return out;
}

}  // namespace

TEST(HybridPlan, ActionsFromAPartitionPlan) {
    model();
    // Members not named are sda, sdb and so on, so this is a raid5 over sda5, sdb5 and sdc5.
    // Several of these arrays are md2; no case uses two of them together.
    const Array r5p5{.level = R5, .md = 2, .partNo = 5};
    const Array basic{.level = R1, .slots = 1, .inSync = 1, .md = 2, .partNo = 5};
    // Two of three members are in sync, so one slot is open: the first new partition has to repair
    // the array and only the next can grow it.
    const Array degradedR5{.level = R5, .slots = 3, .inSync = 2, .status = RAID_STATUS_DEGRADED, .md = 2, .partNo = 5};
    const Array degradedR1{.level = R1, .slots = 2, .inSync = 1, .status = RAID_STATUS_DEGRADED, .md = 3, .partNo = 6};
    const Array r1p6{.level = R1, .slots = 2, .inSync = 2, .md = 3, .partNo = 6};
    // Two of four members are gone, the most that a raid6 can lose and still hold its data.
    const Array degradedR6{.level = R6, .slots = 4, .inSync = 2, .status = RAID_STATUS_DEGRADED, .md = 2, .partNo = 5};
    // md2 exists in the fake system, so the paths handed to new arrays start at /dev/md3.
    raid::make_array(2, "level=5\nraid_disks=3\nactive_disks=3\n");
    struct Case {
        const char *name;
        int redundancy;
        std::vector<Array> arrays;
        std::vector<std::pair<int, std::vector<std::string>>> plan;
        // How many partitions an entry offers decides what is created. With redundancy 1, two make
        // a raid1, three a raid5, and one alone makes nothing, as partition 8 on sdd in "two
        // creations" shows. With redundancy 2 it takes four for a raid6, so three new disks give
        // an empty list.
        std::vector<Action> expected;
    } cases[] = {
        {"grow md2 and create over the sixth partitions", 1, {r5p5},
         {{5, {"sdd", "sde"}}, {6, {"sdd", "sde"}}},
         {{"/dev/md2", R5, 5, {"/dev/sdd5", "/dev/sde5"}}, {"/dev/md3", R1, 1, {"/dev/sdd6", "/dev/sde6"}}}},
        {"basic and one disk", 1, {basic}, {{5, {"sdd"}}}, {{"/dev/md2", R1, 7, {"/dev/sdd5"}}}},
        // Later actions follow the head in reverse order of planning.
        {"basic and two disks", 1, {basic}, {{5, {"sdd", "sde"}}},
         {{"/dev/md2", R5, 8, {"/dev/sdd5"}}, {"/dev/md2", R1, 5, {"/dev/sde5"}}}},
        {"a raid1 of two converts in place, then grows", 1, {r5p5, r1p6}, {{5, {"sdd"}}, {6, {"sdd"}}},
         {{"/dev/md2", R5, 5, {"/dev/sdd5"}}, {"/dev/md3", R1, 5, {"/dev/sdd6"}}, {"/dev/md3", R5, 8, {"/dev/sdb6"}}}},
        {"redundancy 2 on three new disks", 2, {{.level = R6, .slots = 4, .inSync = 4, .md = 2, .partNo = 5}},
         {{6, {"sdd", "sde", "sdf"}}}, {}},
        {"redundancy 2 on four", 2, {{.level = R6, .slots = 4, .inSync = 4, .md = 2, .partNo = 5}},
         {{6, {"sde", "sdf", "sdg", "sdh"}}}, {{"/dev/md3", R6, 1, {"/dev/sde6", "/dev/sdf6", "/dev/sdg6", "/dev/sdh6"}}}},
        {"repair first, then grow", 1, {degradedR5}, {{5, {"sdd", "sde"}}},
         {{"/dev/md2", R5, 4, {"/dev/sdd5"}}, {"/dev/md2", R5, 5, {"/dev/sde5"}}}},
        {"a degraded raid1 converts with a new disk", 1, {r5p5, degradedR1}, {{6, {"sdd", "sde"}}},
         {{"/dev/md3", R5, 8, {"/dev/sdd6"}}, {"/dev/md3", R1, 5, {"/dev/sde6"}}}},
        // Each creation has a path of its own.
        {"two creations", 1, {r5p5}, {{6, {"sdd", "sde"}}, {7, {"sdd", "sde"}}, {8, {"sdd"}}},
         {{"/dev/md3", R1, 1, {"/dev/sdd6", "/dev/sde6"}}, {"/dev/md4", R1, 1, {"/dev/sdd7", "/dev/sde7"}}}},
        {"three partitions make a raid5", 1, {r5p5}, {{6, {"sdd", "sde", "sdf"}}},
         {{"/dev/md3", R5, 1, {"/dev/sdd6", "/dev/sde6", "/dev/sdf6"}}}},
        // Every missing member comes back before the array grows.
        {"a raid6 missing two takes two repairs", 2, {degradedR6}, {{5, {"sde", "sdf"}}},
         {{"/dev/md2", R6, 4, {"/dev/sde5"}}, {"/dev/md2", R6, 4, {"/dev/sdf5"}}}},
        {"two repairs, then the grow", 2, {degradedR6}, {{5, {"sde", "sdf", "sdg"}}},
         {{"/dev/md2", R6, 4, {"/dev/sde5"}},
          {"/dev/md2", R6, 5, {"/dev/sdg5"}},
          {"/dev/md2", R6, 4, {"/dev/sdf5"}}}},
    };
    for (const Case &c : cases) {
        SPACE_INFO *space = space_of(SPACE_DEVICE_HYBRID, c.arrays);
        // space_of sets redundancy 1, which the raid6 cases have to replace before planning.
        space->redundancy = c.redundancy;
        SPACE_PARTITION *plan = plan_of(c.plan);
        // Stays null when nothing is planned. That is still a success with return value 0, and it
        // compares equal to an empty expected list.
        SPACE_RAID_ACTION *got = nullptr;
        EXPECT_EQ(VELMSpaceRaidActionDecide(SPACE_TASK_EXPAND, space, plan, &got), 0) << c.name;
        EXPECT_EQ(actions(got), c.expected) << c.name;
        // The size holds also where one entry is split: partitions on sdd and sde that go to a
        // repair and a grow give two actions, both of size 1000.
        for (const SPACE_RAID_ACTION *a = got; a; a = a->pNext) EXPECT_EQ(a->size, 1000u) << c.name;
        VELMSpaceRaidActionFree(got);
        VELMSpacePartitionListFree(plan);
        VELMSpaceInfoFree(space);
    }
}

// A degraded two-slot raid1 converts with the first new disk, whichever
// way its members are listed: never onto its failed member, never with
// the survivor as its own partner.
TEST(HybridPlan, TheConversionPartnerOfADegradedRaid1) {
    model();
    // State and slot are given freely here, because make() puts its extra member last and without
    // a slot, and so cannot list a failed member first.
    struct Member {
        const char *name;
        int state, slot;
    };
    struct Case {
        const char *name;
        std::vector<Member> members;
    } cases[] = {
        {"failed member listed second", {{"/dev/sda6", RAID_DISK_IN_SYNC, 0}, {"/dev/sdb6", RAID_DISK_FAULTY, -1}}},
        {"failed member listed first", {{"/dev/sda6", RAID_DISK_FAULTY, -1}, {"/dev/sdb6", RAID_DISK_IN_SYNC, 1}}},
        {"failed member gone", {{"/dev/sdb6", RAID_DISK_IN_SYNC, 1}}},
    };
    for (const Case &c : cases) {
        // With inSync 0 make() leaves md3 without members, and the loop below fills in the list of
        // the case.
        SPACE_INFO *space = space_of(SPACE_DEVICE_HYBRID, {{.level = R5, .md = 2, .partNo = 5},
                                                          {.level = R1, .slots = 2, .inSync = 0,
                                                           .status = RAID_STATUS_DEGRADED, .md = 3, .partNo = 6}});
        // space_of keeps the order of the arrays, so the second one is md3.
        RAID_INFO *md3 = space->pRaidList->pNext->pInfo;
        // Following the address of the next pointer appends at the end, which keeps the listing
        // order that the cases differ in. The members belong to the space and are freed with it.
        RAID_DISK **tail = &md3->pDisks;
        for (const Member &m : c.members) {
            *tail = VELMRaidDiskListAlloc();
            snprintf((*tail)->szName, sizeof (*tail)->szName, "%s", m.name);
            (*tail)->state = m.state;
            (*tail)->slot = m.slot;
            tail = &(*tail)->pNext;
        }
        // Two new disks: one to replace the lost half of the mirror in the conversion, and one
        // left over to grow the array.
        SPACE_PARTITION *plan = plan_of({{6, {"sdd", "sde"}}});
        SPACE_RAID_ACTION *got = nullptr;
        EXPECT_EQ(VELMSpaceRaidActionDecide(SPACE_TASK_EXPAND, space, plan, &got), 0) << c.name;
        // One expectation for the three listings: sdd6 becomes the partner and sde6 the third
        // member. A healthy raid1 would give its own second member instead and keep both new
        // partitions for the grow.
        EXPECT_EQ(actions(got),
                  (std::vector<Action>{{"/dev/md3", R5, 8, {"/dev/sdd6"}}, {"/dev/md3", R1, 5, {"/dev/sde6"}}}))
            << c.name;
        VELMSpaceRaidActionFree(got);
        VELMSpacePartitionListFree(plan);
        VELMSpaceInfoFree(space);
    }
}

TEST(HybridPlan, PlanningThatStopsOrIsRefused) {
    model();
    // The output starts out pointing here, so a call that writes to it, even just a null, is
    // noticed.
    SPACE_RAID_ACTION sentinel{};
    struct Case {
        const char *name;
        int kind, task;
        // "two slots, one member seen" has the same counts as the degraded raid1 planned above,
        // but its status says normal. The contradiction between status and members is what stops
        // it.
        std::vector<Array> arrays;
        // 0 where planning stops at the state of an array or does not know the kind, and -1 where
        // the kind or task is turned down. Callers cannot tell a stopped plan from the return
        // value alone.
        int ret;
        const char *log;
    } cases[] = {
        {"crashed", SPACE_DEVICE_HYBRID, 5, {{.level = R5, .inSync = 1, .status = RAID_STATUS_CRASHED, .partNo = 5}}, 0,
         "RAID should not be crashed"},
        {"raid0 member", SPACE_DEVICE_HYBRID, 5, {{.level = RAID_LEVEL_RAID0, .slots = 2, .inSync = 2, .partNo = 5}}, 0,
         "WBZ RAID should not contains RAID other than RAID 1/5/6"},
        {"two slots, one member seen", SPACE_DEVICE_HYBRID, 5, {{.level = R1, .slots = 2, .inSync = 1, .partNo = 5}}, 0,
         "illegal designed disk count: 2 , only 1 disk has been seen"},
        {"normal", SPACE_DEVICE_NORMAL, 5, {}, -1, "Not support customize and Multiple RAID yet"},
        {"single disk", SPACE_DEVICE_DISK, 5, {}, -1, "Single Disk Space can not decide RAID action"},
        {"large", SPACE_DEVICE_LARGE, 5, {}, -1, "Not support old EBox RAID yet"},
        {"task 8", SPACE_DEVICE_HYBRID, 8, {}, -1, "Not support task for sysdef RAID: 8"},
        {"unknown kind", 0, 5, {}, 0, nullptr},
    };
    for (const Case &c : cases) {
        SPACE_INFO *space = space_of(c.kind, c.arrays);
        SPACE_PARTITION *plan = plan_of({{5, {"sdd"}}});
        SPACE_RAID_ACTION *got = &sentinel;
        EXPECT_EQ(VELMSpaceRaidActionDecide(c.task, space, plan, &got), c.ret) << c.name;
        EXPECT_EQ(got, &sentinel) << c.name;
        // The unknown kind has no message to look for.
        if (c.log) {
            EXPECT_TRUE(syslog_contains(c.log)) << c.name;
        }
        VELMSpacePartitionListFree(plan);
        VELMSpaceInfoFree(space);
    }
    SPACE_RAID_ACTION *got = nullptr;
    EXPECT_EQ(VELMSpaceRaidActionDecide(5, nullptr, nullptr, &got), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);

    // Building files that cannot be read may name any md device: no free
    // path is handed out, and the creation is not planned.
    make_dir("/tmp/space");
    write_file("/tmp/space/space_building_" + std::to_string(getpid()) + "_1", "");
    VLIBCSzList *names = VLIBCSzListAlloc(128);
    // A failure, and not a guess at a path that may be taken; the caller's list stays empty but is
    // still the caller's to free.
    EXPECT_EQ(VELMSpacePathUnusedGet(SPACE_NAME_MD, 1, &names), -1);
    EXPECT_EQ(names->nItem, 0);
    VLIBCSzListFree(names);
    SPACE_INFO *space = space_of(SPACE_DEVICE_HYBRID, {{.level = R5, .md = 2, .partNo = 5}});
    SPACE_PARTITION *plan = plan_of({{6, {"sdd", "sde"}}});
    got = &sentinel;
    // Planning returns 0 even though the creation was dropped; only the untouched output and the
    // log tell.
    EXPECT_EQ(VELMSpaceRaidActionDecide(SPACE_TASK_EXPAND, space, plan, &got), 0);
    EXPECT_EQ(got, &sentinel);
    EXPECT_TRUE(syslog_contains("Failed to get unused RAID Path"));
    VELMSpacePartitionListFree(plan);
    VELMSpaceInfoFree(space);
}

TEST(HybridExecute, GrowAndCreateTwoArraysWithRemappingOnlyWhileRunning) {
    model();
    // Only md2 is built, so the sixth and seventh partitions are free for new arrays.
    SPACE_INFO *space = built_space(false);
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(space->deviceKind, SPACE_DEVICE_HYBRID);
    // Taken after built_space, so that the runs which built the volume are not in the records.
    FakeProgram mdadm = fresh("mdadm"), pvcreate = fresh("pvcreate"), vgextend = fresh("vgextend"),
                lvextend = fresh("lvextend");
    // The fifth partition on sdd grows md2. The other two entries each offer two partitions and
    // therefore make two mirrors, on sdc, which serves the volume already, and on the new disk
    // sdd.
    SPACE_PARTITION *plan = plan_of({{5, {"sdd"}}, {6, {"sdc", "sdd"}}, {7, {"sdc", "sdd"}}});
    VLIBCSzList *disks = list_of({"/dev/sdd"});
    SPACE_ACTION_REQUEST req{space, disks, nullptr, record};
    gStages.clear();
    gStageArrays.clear();
    ASSERT_EQ(VELMSpaceRaidActionExecute(&req, plan), 0);

    // md2 takes sdd5 and grows to four slots; md3 and md4 are made (each on
    // a path of its own; the later planned comes first), joined to the
    // group and the volume grown.
    auto steps = md_steps(mdadm);
    // The partition is added before the slot count is raised, so the new slot has a device waiting
    // for it.
    EXPECT_EQ(steps, (std::vector<std::string>{"-a /dev/md2", "-n /dev/md2", "-C /dev/md4", "-C /dev/md3"}));
    EXPECT_EQ(raid::runs(pvcreate).size(), 2u);
    EXPECT_EQ(raid::runs(vgextend),
              (std::vector<std::vector<std::string>>{{"/dev/vg1", "/dev/md4"}, {"/dev/vg1", "/dev/md3"}}));
    // One extension for each array that was created.
    ASSERT_EQ(raid::runs(lvextend).size(), 2u);
    // The volume is stretched over the whole group, so no size has to be worked out here.
    EXPECT_EQ(raid::runs(lvextend)[0].back(), "-l100%VG");
    // Remapping was on during the run and is off after it.
    for (const char *md : {"/dev/md2", "/dev/md3", "/dev/md4"}) {
        EXPECT_TRUE(syslog_contains(std::string("open bad sector of RAID: ") + md)) << md;
        EXPECT_TRUE(syslog_contains(std::string("close bad sector of RAID: ") + md)) << md;
        // "/dev/md" has seven characters, so "/dev/md4" leaves "4", the number in the sysfs path.
        std::string n = std::string(md).substr(7);
        EXPECT_EQ(read_file("/sys/block/md" + n + "/md/auto_remap"), "0\n") << md;
    }
    // Conversions are reported as stage 4 and the other work as stage 5. There is no conversion in
    // this plan, so stage 4 comes with an empty list; stage 5 names the arrays in the order in
    // which they were handled.
    EXPECT_EQ(gStages, (std::vector<int>{4, 5}));
    EXPECT_EQ(gStageArrays[0], std::vector<std::string>{});
    EXPECT_EQ(gStageArrays[1], (std::vector<std::string>{"/dev/md2", "/dev/md4", "/dev/md3"}));
    EXPECT_TRUE(syslog_contains("[Info] Success Dump map file"));

    // The map now holds the three arrays; the new disks carry the block.
    SPACE_INFO *after = nullptr;
    ASSERT_EQ(VELMSpaceInfoGet("/dev/vg1/lv", &after), 1);
    EXPECT_EQ(VELMRaidListCount(after->pRaidList), 3);
    VELM_BLOCK *block = VELMSpaceBlockAlloc();
    // sdd had no block before the run. It now names md2 and both new arrays.
    EXPECT_EQ(VELMSpaceDiskBlockGet("/dev/sdd", block), 1);
    EXPECT_EQ(block->pRaidUuids->nItem, 3);
    VELMSpaceBlockFree(block);

    // In a pool the new space stays in the group for its volumes to take:
    // no logical volume is extended.
    after->type = SPACE_TYPE_POOL;
    // Fresh records again, so that the extensions of the first part do not hide what the pool
    // does.
    lvextend = fresh("lvextend");
    vgextend = fresh("vgextend");
    // md4 took the seventh partitions of sdc and sdd; those of sda and sdb are still free.
    VLIBCSzList *sevenths = list_of({"/dev/sda7", "/dev/sdb7"});
    ASSERT_EQ(VELMSpaceExpandByCreateRaid(after, "/dev/md5", R1, sevenths), 0);
    EXPECT_EQ(raid::runs(vgextend), (std::vector<std::vector<std::string>>{{"/dev/vg1", "/dev/md5"}}));
    EXPECT_TRUE(lvextend.calls().empty());
    VLIBCSzListFree(sevenths);
    VELMSpaceInfoFree(after);
    VELMSpacePartitionListFree(plan);
    VLIBCSzListFree(disks);
    VELMSpaceInfoFree(space);
}

TEST(HybridExecute, AFailedCreationSwitchesRemappingOffAndStops) {
    model();
    SPACE_INFO *space = built_space(false);
    ASSERT_NE(space, nullptr);
    // The later planned md4 is created first, so the failure comes in the middle of the run, with
    // md2 grown and md4 already in the group.
    raid::fail_when("mdadm", "-C /dev/md3");
    SPACE_PARTITION *plan = plan_of({{5, {"sdd"}}, {6, {"sdc", "sdd"}}, {7, {"sdc", "sdd"}}});
    // Neither a disk list nor a callback is given, so the run has to manage without both.
    SPACE_ACTION_REQUEST req{space, nullptr, nullptr, nullptr};
    EXPECT_EQ(VELMSpaceRaidActionExecute(&req, plan), -1);
    EXPECT_TRUE(syslog_contains("Failed to create RAID on '/dev/md3'. Device count=2"));
    EXPECT_TRUE(syslog_contains("Failed to create RAID 5 to expand"));
    // md3 is left out because it never came into being. The arrays that remapping was switched on
    // for must be switched back even though the run ends early.
    for (const char *md : {"2", "4"}) {
        EXPECT_TRUE(syslog_contains(std::string("close bad sector of RAID: /dev/md") + md));
        EXPECT_EQ(read_file(std::string("/sys/block/md") + md + "/md/auto_remap"), "0\n");
    }
    // The run stops before its last step, the new map.
    EXPECT_FALSE(syslog_contains("[Info] Success Dump map file"));
    EXPECT_EQ(VELMSpaceRaidActionExecute(nullptr, plan), -1);
    VELMSpacePartitionListFree(plan);
    VELMSpaceInfoFree(space);
}

TEST(HybridExecute, Raid1ToRaid5InPlaceAndItsFailures) {
    model();
    SPACE_INFO *space = built_space(true);
    ASSERT_NE(space, nullptr);
    // The search field is a plain char pointer, hence the cast. The result points into the list of
    // the space, so md3 is not freed on its own and must not be used once the space is gone.
    RAID_SEARCH search{const_cast<char *>("/dev/md3"), nullptr, nullptr, RAID_SEARCH_ARRAY_PATH};
    RAID_INFO *md3 = nullptr;
    ASSERT_EQ(VELMRaidListSearch(space->pRaidList, &search, &md3), 1);
    char oldUuid[64];
    ASSERT_EQ(VELMRaidUuidGet("/dev/md3", oldUuid, sizeof oldUuid), 1);

    // A failed creation puts the old array back, the group up and the lock free.
    raid::fail_when("mdadm", "-C /dev/md3");
    FakeProgram mdadm = fresh("mdadm"), vgchange = fresh("vgchange");
    gStages.clear();
    // The third field is the member whose data is kept, here sda6, and the fourth is the partition
    // to pair it with. For a healthy mirror this is its own other half.
    SPACE_RAID1_TO_5 req{space, md3, md3->pDisks, const_cast<char *>("/dev/sdb6"), record};
    EXPECT_EQ(VELMSpaceMigrateRaid1To5(&req), -1);
    EXPECT_TRUE(syslog_contains("Failed to create /dev/md3 (RAID-1): designed: 2, spare: 0"));
    // Stopped, not made again, then assembled from the old superblocks, which the failed creation
    // left in place.
    EXPECT_EQ(md_steps(mdadm), (std::vector<std::string>{"-S /dev/md3", "-C /dev/md3", "-A /dev/md3"}));
    EXPECT_EQ(VELMRaidIsDetected("/dev/md3"), 1);
    // The group has to let go of the array before mdadm can stop it, and it comes back on the
    // failure path too.
    EXPECT_EQ(raid::runs(vgchange),
              (std::vector<std::vector<std::string>>{{"-an", "/dev/vg1"}, {"-ay", "/dev/vg1"}}));
    // Getting the lock proves that the conversion gave it back. It is released at once because the
    // second conversion below needs it.
    int sem = VELMSpaceLock(action_lvm_vg, 0);
    EXPECT_GE(sem, 0);
    VELMSpaceUnlock(sem);
    EXPECT_EQ(gStages, (std::vector<int>{8, 10, 5, 11, 9}));

    // Made again from its first in-sync member and the second one kept, then
    // raised to raid5 through the driver's attribute.
    remove_path("/var/lib/fake_mdadm/fail");
    mdadm = fresh("mdadm");
    // This works in place because a raid5 of two members holds the same bytes as a mirror: the
    // parity of a single data block is that block.
    ASSERT_EQ(VELMSpaceMigrateRaid1To5(&req), 0);
    // No assembly this time, and no grow either: a level change through mdadm would show here as a
    // further step.
    EXPECT_EQ(md_steps(mdadm), (std::vector<std::string>{"-S /dev/md3", "-C /dev/md3"}));
    for (const auto &run : raid::runs(mdadm)) {
        if (run[0] != "-C") continue;
        // The order on the command line sets the slots, so the kept member must come first and its
        // partner second.
        EXPECT_EQ(std::vector<std::string>(run.end() - 2, run.end()), (std::vector<std::string>{"/dev/sda6", "/dev/sdb6"}));
        // Both members were in sync: no resync.
        EXPECT_NE(std::find(run.begin(), run.end(), "--assume-clean"), run.end());
    }
    EXPECT_EQ(read_file("/sys/block/md3/md/level"), "raid5");
    char newUuid[64];
    ASSERT_EQ(VELMRaidUuidGet("/dev/md3", newUuid, sizeof newUuid), 1);
    EXPECT_STRNE(newUuid, oldUuid);
    VELM_BLOCK *block = VELMSpaceBlockAlloc();
    ASSERT_EQ(VELMSpaceDiskBlockGet("/dev/sda", block), 1);
    std::vector<std::string> uuids;
    // The UUIDs are compared as a set, since the point is that the new one took the place of the
    // old one and not where it stands.
    for (int i = 0; i < block->pRaidUuids->nItem; ++i) uuids.emplace_back(VLIBCSzListGet(block->pRaidUuids, i));
    EXPECT_NE(std::find(uuids.begin(), uuids.end(), newUuid), uuids.end());
    EXPECT_EQ(std::find(uuids.begin(), uuids.end(), std::string(oldUuid)), uuids.end());
    VELMSpaceBlockFree(block);

    // Without a member in sync there is nothing good to keep: no run at all.
    for (RAID_DISK *d = md3->pDisks; d; d = d->pNext) d->state = RAID_DISK_FAULTY;
    mdadm = fresh("mdadm");
    EXPECT_EQ(VELMSpaceMigrateRaid1To5(&req), -1);
    // Not even a stop was tried, so the refusal comes before the array is touched.
    EXPECT_TRUE(mdadm.calls().empty());
    VELMSpaceInfoFree(space);
}

TEST(HybridExecute, ALevelAttributeThatIsMissingFailsTheConversion) {
    model();
    FakeProgram mdadm = raid::install_mdadm();
    install_lvm_tools();
    raid::make_array(3, "level=1\nraid_disks=2\nactive_disks=2\nworking_disks=2\n",
                     {{"sda6", "in_sync", "0"}, {"sdb6", "in_sync", "1"}});
    // Both members name the same array, as the halves of one mirror do.
    for (const char *p : {"sda6", "sdb6"}) raid::examine(p, "       Array UUID : 11:22:33:44\n");
    SPACE_INFO *space = space_of(SPACE_DEVICE_HYBRID, {{.level = R1, .slots = 2, .inSync = 2, .md = 3, .partNo = 6}});
    RAID_INFO *md3 = space->pRaidList->pInfo;
    SPACE_RAID1_TO_5 req{space, md3, md3->pDisks, const_cast<char *>("/dev/sdb6"), nullptr};
    EXPECT_EQ(VELMSpaceMigrateRaid1To5(&req), -1);
    // errno 2 is ENOENT: the attribute could not be opened.
    EXPECT_TRUE(syslog_contains("Failed to change '/dev/md3' (RAID-1) to (RAID-5), errno=2"));
    EXPECT_TRUE(syslog_contains("failed to migrate RAID /dev/md3"));
    // The attempt must not create the file. An ordinary file in its place would accept the write,
    // and the conversion would look like a success.
    EXPECT_FALSE(exists("/sys/block/md3/md/level"));
    // The lock is given back on this late failure as well.
    int sem = VELMSpaceLock(action_lvm_vg, 0);
    EXPECT_GE(sem, 0);
    VELMSpaceUnlock(sem);
    VELMSpaceInfoFree(space);
}

TEST(HybridExecute, AConvertedArrayRenamesTheLayersOfASpaceWithoutGroup) {
    model();
    make_disk("sda", {6});
    make_disk("sdb", {6});
    install_stateful_mdadm();
    install_lvm_tools();
    tool({"/sbin/mdadm", "-C", "/dev/md3", "-e", "1.2", "-amd", "-R", "-lraid1", "-n2", "-x0", "/dev/sda6", "/dev/sdb6"});
    char oldUuid[64];
    ASSERT_EQ(VELMRaidUuidGet("/dev/md3", oldUuid, sizeof oldUuid), 1);
    // The map is written by hand and puts the volume directly on /dev/md3. With no group between
    // them, the space is of the normal kind and not a hybrid.
    write_map({space_xml("/dev/md3", "/volume3", raid_xml("/dev/md3", oldUuid, "raid1"),
                         "<volume path=\"/volume3\" dev_path=\"/dev/md3\"></volume>")});
    // The line of layers is filed under the UUID of the array. If it kept the old UUID after the
    // conversion, it would match no array.
    write_file(VSPACE_LAYER_FILE, layer_line(oldUuid, {{"SPACE", "/dev/md3"}, {"SNAPSHOT_ORG", "/dev/mapper/vol3-origin"},
                                                       {"REFERENCE", "/volume3"}}));
    SPACE_INFO *space = nullptr;
    ASSERT_EQ(VELMSpaceInfoGet("/dev/md3", &space), 1);
    ASSERT_EQ(space->deviceKind, SPACE_DEVICE_NORMAL);
    RAID_INFO *md3 = space->pRaidList->pInfo;
    SPACE_RAID1_TO_5 req{space, md3, md3->pDisks, const_cast<char *>("/dev/sdb6"), nullptr};
    ASSERT_EQ(VELMSpaceMigrateRaid1To5(&req), 0);
    char newUuid[64];
    ASSERT_EQ(VELMRaidUuidGet("/dev/md3", newUuid, sizeof newUuid), 1);
    const std::string layers = read_file(VSPACE_LAYER_FILE);
    // The new UUID must be there and the old one gone, so a second line added beside the old one
    // would not pass.
    EXPECT_NE(layers.find(newUuid), std::string::npos) << layers;
    EXPECT_EQ(layers.find(oldUuid), std::string::npos) << layers;
    VELMSpaceInfoFree(space);
}

namespace {

// vg1 over md2 alone, made by `create` (an mdadm -C line after the array
// path) on the fifth partitions, its block on `members`, mapped.
SPACE_INFO *space_over_md2(std::initializer_list<std::string> create, const std::vector<const char *> &members) {
    for (const char *d : {"sda", "sdb", "sdc", "sdd", "sde", "sdf", "sdg"}) make_disk(d, {5, 6, 7});
    install_lvm_tools();
    std::vector<std::string> argv = {"/sbin/mdadm", "-C", "/dev/md2", "-e", "1.2", "-amd", "-R"};
    // The arguments of the caller follow the fixed part, so {"-lraid1", "-n1", ...} ends up behind
    // "-C /dev/md2 ... -R" as on a real command line.
    argv.insert(argv.end(), create.begin(), create.end());
    RunResult r = run(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    tool({"/sbin/pvcreate", "-ff", "-y", "/dev/md2"});
    tool({"/sbin/vgcreate", "vg1", "/dev/md2"});
    tool({"/sbin/lvcreate", "-n", "lv", "-L", "1M", "vg1"});
    EXPECT_TRUE(write_volume_block({"/dev/md2"}, members));
    EXPECT_GE(VELMSpaceMapFileDump(), 1);
    SPACE_INFO *space = nullptr;
    EXPECT_EQ(VELMSpaceInfoGet("/dev/vg1/lv", &space), 1);
    return space;
}

}  // namespace

TEST(HybridExecute, APlanThatStopsOnAProblemFailsTheGrowth) {
    model();
    // A raid5 with one of three members in sync cannot give its data back. The record is built by
    // hand, as no tool is meant to run.
    SPACE_INFO *space =
        space_of(SPACE_DEVICE_HYBRID, {{.level = R5, .inSync = 1, .status = RAID_STATUS_CRASHED, .partNo = 5}});
    SPACE_PARTITION *plan = plan_of({{5, {"sdd"}}});
    gStages.clear();
    SPACE_ACTION_REQUEST req{space, nullptr, nullptr, record};
    // Planning itself returns 0 for a crashed array. The execution has to notice that no plan came
    // out and report the failure, or the caller would believe that the volume had grown.
    EXPECT_EQ(VELMSpaceRaidActionExecute(&req, plan), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_OPERATION);
    EXPECT_TRUE(syslog_contains("RAID should not be crashed"));
    EXPECT_TRUE(syslog_contains("Failed to decide partition"));
    // No stage was announced, so the run ended before any work on the arrays.
    EXPECT_TRUE(gStages.empty());
    EXPECT_FALSE(syslog_contains("[Info] Success Dump map file"));
    VELMSpacePartitionListFree(plan);
    VELMSpaceInfoFree(space);
}

// A Basic array takes the new disk and grows to two slots; stage 5 then
// lists only what the creations and grows handled, not the conversion.
TEST(HybridExecute, BasicToRaid1GrowsItsSlotsAndStageFiveListsOnlyTheNewArray) {
    model();
    install_stateful_mdadm();
    // mdadm wants -f before it makes a mirror of a single device. The block goes on sda alone, the
    // only disk in use.
    SPACE_INFO *space = space_over_md2({"-lraid1", "-n1", "-x0", "-f", "/dev/sda5"}, {"/dev/sda"});
    ASSERT_NE(space, nullptr);
    ASSERT_EQ(space->deviceKind, SPACE_DEVICE_HYBRID);
    FakeProgram mdadm = fresh("mdadm");
    // sdd5 turns the Basic array into a mirror, and the two sixth partitions make a new raid1.
    SPACE_PARTITION *plan = plan_of({{5, {"sdd"}}, {6, {"sdc", "sdd"}}});
    VLIBCSzList *disks = list_of({"/dev/sdc", "/dev/sdd"});
    SPACE_ACTION_REQUEST req{space, disks, nullptr, record};
    gStages.clear();
    gStageArrays.clear();
    ASSERT_EQ(VELMSpaceRaidActionExecute(&req, plan), 0);
    // Adding a member and raising the slot count is enough here. The array is not made again, as
    // the step from raid1 to raid5 requires.
    EXPECT_EQ(md_steps(mdadm), (std::vector<std::string>{"-a /dev/md2", "-n /dev/md2", "-C /dev/md3"}));
    RAID_INFO *md2 = nullptr;
    ASSERT_EQ(VELMRaidInfoGet("/dev/md2", &md2), 1);
    // A partition that was only added would be a spare and leave the count at one.
    EXPECT_EQ(md2->raidDisks, 2);
    EXPECT_EQ(VELMRaidDiskCount(md2->pDisks, RAID_DISK_IN_SYNC), 2);
    VELMRaidInfoFree(md2);
    EXPECT_EQ(gStages, (std::vector<int>{4, 5}));
    EXPECT_EQ(gStageArrays, (std::vector<std::vector<std::string>>{{"/dev/md2"}, {"/dev/md3"}}));
    VELMSpacePartitionListFree(plan);
    VLIBCSzListFree(disks);
    VELMSpaceInfoFree(space);
}

// A raid6 missing two members and three new disks: two repairs, which
// must finish rebuilding before the third disk grows the array. The md
// stand-in recovers a filled slot in the background for a moment, and
// refuses a grow meanwhile, as md does.
TEST(HybridExecute, RepairsFinishRebuildingBeforeTheArrayGrows) {
    model();
    const std::string state = "/var/lib/fake_mdadm";
    // The fixture runs in a subshell, so an exit in it does not end the wrapper. After an add, the
    // members are counted against the slots: with four slots, sde5 is the third and sdf5 the
    // fourth, and both start a recovery; sdg5 would be the fifth, a spare, and starts none. The
    // marker makes a grow fail until it is removed a second later, together with the sync lines.
    // The background job drops its output so that it does not hold the caller's pipe open.
    install_fake("/sbin/mdadm",
                 "if [ \"$1\" = --grow ] && [ \"$3\" = -n ] && [ -e " + state + "/recovering ]; then\n"
                 "    echo 'mdadm: recovery in progress' >&2; exit 1\n"
                 "fi\n"
                 "( . '" + fixture("space/mdadm.sh") + "' ) || exit $?\n"
                 "if [ \"$2\" = -a ]; then\n"
                 "    . " + state + "/arrays/md2\n"
                 "    set -- $members\n"
                 "    if [ $# -le \"$raid\" ]; then\n"
                 "        echo 'sync=1 10 100' >> /dev/md2.desc\n"
                 // One recovery at a time ends them all: the grow is allowed
                 // before the sync is seen to end, and nothing writes behind
                 // the grow's back.
                 "        if [ ! -e " + state + "/recovering ]; then\n"
                 "            : > " + state + "/recovering\n"
                 "            ( sleep 1; rm -f " + state + "/recovering; sed -i '/^sync=/d' /dev/md2.desc ) "
                 ">/dev/null 2>&1 &\n"
                 "        fi\n"
                 "    fi\n"
                 "fi\n"
                 "exit 0\n");
    // Each "missing" leaves a slot open, so the array starts with two of its four members.
    SPACE_INFO *space = space_over_md2({"-lraid6", "-n4", "-x0", "/dev/sda5", "/dev/sdb5", "missing", "missing"},
                                       {"/dev/sda", "/dev/sdb"});
    ASSERT_NE(space, nullptr);
    ASSERT_EQ(space->redundancy, 2);
    ASSERT_EQ(space->pRaidList->pInfo->status, RAID_STATUS_DEGRADED);
    // Decided as in "two repairs, then the grow" above, where the grow stands between the two
    // repairs in the list. Running the list from top to bottom would therefore grow too early; the
    // repairs have to be taken first and waited for.
    SPACE_PARTITION *plan = plan_of({{5, {"sde", "sdf", "sdg"}}});
    VLIBCSzList *disks = list_of({"/dev/sde", "/dev/sdf", "/dev/sdg"});
    SPACE_ACTION_REQUEST req{space, disks, nullptr, nullptr};
    // A grow sent during the recovery is refused by the wrapper, which would turn this result into
    // -1.
    ASSERT_EQ(VELMSpaceRaidActionExecute(&req, plan), 0);
    RAID_INFO *md2 = nullptr;
    ASSERT_EQ(VELMRaidInfoGet("/dev/md2", &md2), 1);
    // Four slots filled by the repairs, and a fifth for sdg5.
    EXPECT_EQ(md2->raidDisks, 5);
    EXPECT_EQ(VELMRaidDiskCount(md2->pDisks, RAID_DISK_IN_SYNC), 5);
    VELMRaidInfoFree(md2);
    VELMSpacePartitionListFree(plan);
    VLIBCSzListFree(disks);
    VELMSpaceInfoFree(space);
}

// Once the array is made again it has a new UUID: a failure after that
// (here the level attribute gone) still leaves every member's block naming
// the array that holds the data.
TEST(HybridExecute, AConversionThatFailsAfterRemakingTheArrayRenamesItInTheBlocks) {
    model();
    SPACE_INFO *space = built_space(true);
    ASSERT_NE(space, nullptr);
    // Installed after built_space, whose own creation of md3 would otherwise lose the attribute
    // too. The attribute goes right after the array is made again, so the new UUID is already on
    // the members when the change of level fails.
    install_fake("/sbin/mdadm", "( . '" + fixture("space/mdadm.sh") +
                                    "' ) || exit $?\n"
                                    "[ \"$1 $2\" = '-C /dev/md3' ] && rm -f /sys/block/md3/md/level\n"
                                    "exit 0\n");
    RAID_SEARCH search{const_cast<char *>("/dev/md3"), nullptr, nullptr, RAID_SEARCH_ARRAY_PATH};
    RAID_INFO *md3 = nullptr;
    ASSERT_EQ(VELMRaidListSearch(space->pRaidList, &search, &md3), 1);
    char oldUuid[64];
    // Must be read before the conversion, which overwrites the superblocks that hold it.
    ASSERT_EQ(VELMRaidUuidGet("/dev/md3", oldUuid, sizeof oldUuid), 1);
    SPACE_RAID1_TO_5 req{space, md3, md3->pDisks, const_cast<char *>("/dev/sdb6"), nullptr};
    EXPECT_EQ(VELMSpaceMigrateRaid1To5(&req), -1);
    EXPECT_TRUE(syslog_contains("Failed to change '/dev/md3' (RAID-1) to (RAID-5), errno=2"));
    char newUuid[64];
    ASSERT_EQ(VELMRaidUuidGet("/dev/md3", newUuid, sizeof newUuid), 1);
    // Fatal, because with equal UUIDs the two checks on the blocks would contradict each other and
    // say nothing.
    ASSERT_STRNE(newUuid, oldUuid);
    // sdc holds no member of md3, but its block lists the arrays of the volume and has to follow
    // the new name as well.
    for (const char *disk : {"/dev/sda", "/dev/sdb", "/dev/sdc"}) {
        VELM_BLOCK *block = VELMSpaceBlockAlloc();
        ASSERT_EQ(VELMSpaceDiskBlockGet(disk, block), 1) << disk;
        std::vector<std::string> uuids;
        for (int i = 0; i < block->pRaidUuids->nItem; ++i) uuids.emplace_back(VLIBCSzListGet(block->pRaidUuids, i));
        EXPECT_NE(std::find(uuids.begin(), uuids.end(), newUuid), uuids.end()) << disk;
        EXPECT_EQ(std::find(uuids.begin(), uuids.end(), std::string(oldUuid)), uuids.end()) << disk;
        VELMSpaceBlockFree(block);
    }
    // The group came back and the lock is free.
    int sem = VELMSpaceLock(action_lvm_vg, 0);
    EXPECT_GE(sem, 0);
    VELMSpaceUnlock(sem);
    VELMSpaceInfoFree(space);
}
