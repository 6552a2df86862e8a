// Data-partition plans: which data partitions new and added disks get.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "space_support.h"
#include "velm/core/error.h"
#include "velm/storage/space_plan.h"

using namespace velm::test;
using namespace velm::test::space;

namespace {

// Sizes count 512-byte sectors, so kTB is 1000000000000 / 512 = 1953125000. That is 8 more than a
// multiple of 32, so plans made from it also exercise the rounding down of disk sizes.
constexpr uint64_t kTB = 1000000000000ULL / 512;  // sectors
constexpr uint64_t kReserved = 9437184;            // the default layout's data area

// One planned partition in a form that compares by value. The defaulted operator== takes the order
// of the disks into account, so an expected entry must name them in the order the plan gives.
struct Entry {
    int partNo;
    uint64_t size;
    std::vector<std::string> disks;
    bool operator==(const Entry &) const = default;
};

// GoogleTest picks this operator up when it prints a mismatch, so a failed comparison shows
// partition numbers, sizes and disks instead of raw bytes.
std::ostream &operator<<(std::ostream &os, const Entry &e) {
    os << "p" << e.partNo << " " << e.size << " {";
    for (const auto &d : e.disks) os << d << " ";
    return os << "}";
}

// Walks the linked list and copies the disk names into std::string, so the result outlives
// VELMSpacePartitionListFree. A null plan gives an empty vector, which is what the refused cases
// compare with.
std::vector<Entry> entries(const SPACE_PARTITION *plan) {
    std::vector<Entry> out;
    for (; plan; plan = plan->pNext) {
        Entry e{plan->partNo, plan->size, {}};
        for (int i = 0; i < plan->pDisks->nItem; ++i) e.disks.emplace_back(VLIBCSzListGet(plan->pDisks, i));
        out.push_back(e);
    }
    return out;
}

// Does two jobs: it creates each fake disk with the given number of sectors and returns the list
// of their /dev names, which the caller frees. Tests that need just the disks free the result at
// once. The push takes the address of the list pointer, so go on with `list` as it stands after
// the call, not with an earlier copy.
VLIBCSzList *disks_of(const std::vector<std::pair<std::string, uint64_t>> &disks) {
    VLIBCSzList *list = VLIBCSzListAlloc(128);
    for (const auto &[name, sectors] : disks) {
        raid::make_disk(name, off_t(sectors));
        VLIBCSzListPush(&list, ("/dev/" + name).c_str());
    }
    return list;
}

struct Plan {
    int ret = -1;
    int type = 0;
    std::vector<Entry> entries;
};

// Runs the planner once, turns its C list into a Plan and frees that list. `raw` starts as null so
// that a call that fails without setting it still gives empty entries. `init` is a copy, but the
// lists and records it points to remain the caller's to free.
Plan plan(SPACE_DISK_INIT init) {
    SPACE_PARTITION *raw = nullptr;
    Plan p;
    p.ret = VELMSpaceDiskDataPartitionPlan(&init, &raw, &p.type);
    p.entries = entries(raw);
    VELMSpacePartitionListFree(raw);
    return p;
}

// The growth plan of `space` when a disk "sde" of `sectors` is added.
Plan plan_added_disk(SPACE_INFO *space, uint64_t sectors) {
    // Creating sde again on each call lets a test try several sizes against one space.
    VLIBCSzList *fresh = disks_of({{"sde", sectors}});
    // The disk list holds the new disk alone; the current disks come in through `space`. The array
    // and level pointers may be null because a hybrid plan needs neither.
    Plan p = plan({1, SPACE_DEVICE_HYBRID, fresh, 0, space, nullptr, nullptr});
    VLIBCSzListFree(fresh);
    return p;
}

// Each test here calls this first, so the default settings and the fake sfdisk are in place before
// disks are created or a plan is asked for.
void model() {
    raid::write_defaults();
    raid::install_sfdisk();
}

// A hybrid space whose arrays sit on the given partitions of the disks,
// each partition listed by the fake sfdisk as "<n> <start> <size> fd".
struct Layout {
    int partNo;
    uint64_t start, size;
    std::vector<std::string> disks;
};

// Low byte first, as MBR fields are stored: 0x00100000 becomes 00 00 10 00. Bits above the 32nd
// are dropped, so a start or size must stay below 2^32 sectors.
std::string le32(uint64_t v) {
    return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// A primary partition in the disk's MBR, where the fake sfdisk keeps them.
void primary(const std::string &disk, int partNo, uint64_t start, uint64_t size) {
    // An MBR entry is 16 bytes, with the type at byte 4, the first sector at 8 and the sector
    // count at 12. The bytes left at zero include the old CHS addresses.
    std::string entry(16, '\0');
    entry[4] = char(0xfd);
    entry.replace(8, 4, le32(start));
    entry.replace(12, 4, le32(size));
    // The four entries start at byte 446, so partition 3 goes to 446 + 16 * 2 = 478. partNo must
    // be 1 to 4, since a fifth entry would land on the signature at 510.
    write_at("/dev/" + disk, 446 + 16 * (partNo - 1), entry);
    write_at("/dev/" + disk, 510, "\x55\xAA");
}

// Builds the records by hand instead of reading them from the system. Arrays are numbered from md2
// in the order given, and a member is named by its disk and the array's partition number, such as
// /dev/sda5. Starts and sizes go into the disks' partition tables, not into these records. The
// caller frees the result with VELMSpaceInfoFree.
SPACE_INFO *hybrid_space(const std::vector<Layout> &arrays, int redundancy = 1) {
    SPACE_INFO *space = VELMSpaceInfoAlloc();
    strcpy(space->szDevice, "/dev/vg1");
    space->deviceKind = SPACE_DEVICE_HYBRID;
    space->redundancy = redundancy;
    std::map<std::string, std::string> tables;
    int md = 2;
    // `tail` points at the link to fill next, so the list keeps the order of `arrays`.
    // LayoutsAPlanCannotFollow relies on this to hand over partition 7 before 5.
    RAID_LIST **tail = &space->pRaidList;
    for (const Layout &l : arrays) {
        RAID_INFO *info = VELMRaidInfoAlloc();
        info->mdNum = md;
        snprintf(info->szPath, sizeof info->szPath, "/dev/md%d", md++);
        for (const auto &d : l.disks) {
            RAID_DISK *member = VELMRaidDiskListAlloc();
            snprintf(member->szName, sizeof member->szName, "/dev/%s%d", d.c_str(), l.partNo);
            member->state = RAID_DISK_IN_SYNC;
            VELMRaidDiskListPush(&info->pDisks, member);
            // Partitions 1 to 4 belong in the MBR and are written at once; higher numbers are
            // logical and go into the fake sfdisk's table.
            if (l.partNo <= 4) {
                primary(d, l.partNo, l.start, l.size);
                continue;
            }
            // Rows are gathered per disk because one disk can take part in several arrays, and its
            // table file is written in one go after the loop.
            tables[d] += std::to_string(l.partNo) + " " + std::to_string(l.start) + " " + std::to_string(l.size) + " fd\n";
        }
        *tail = static_cast<RAID_LIST *>(calloc(1, sizeof(RAID_LIST)));
        (*tail)->pInfo = info;
        tail = &(*tail)->pNext;
    }
    for (const auto &[disk, rows] : tables) write_file("/var/lib/fake_sfdisk/" + disk, rows);
    return space;
}

}  // namespace

// With several disks, the first partition covers what all usable disks share and the next what the
// larger ones have beyond that. A further partition needs at least two disks at redundancy 1 and
// four at redundancy 2, which is why three 2 TB disks get no partition 6 in the third case.
TEST(DataPartitionPlan, NewHybridSpaces) {
    model();
    const uint64_t oneTB = 1953125000, twoTB = 3906250000;
    // 1 TB less its alignment and the reserved area, in whole cylinders.
    const uint64_t p5 = 1943656096, p6 = 1953102336;
    // The two leftover cases are 32 sectors apart: 0x1FFFE0 falls just short of 1 GiB and gives no
    // partition 6, while 0x200000 does. Those 2097152 sectors hold 130 whole cylinders, 2088450
    // sectors, and taking off 16096 and rounding down to 32 gives 2072352.
    struct Case {
        const char *name;
        int redundancy;
        std::vector<std::pair<std::string, uint64_t>> disks;
        int ret;
        std::vector<Entry> expected;
    } cases[] = {
        {"1, 2 and 2 TB", 1, {{"sda", oneTB}, {"sdb", twoTB}, {"sdc", twoTB}}, 0,
         {{5, p5, {"/dev/sda", "/dev/sdb", "/dev/sdc"}}, {6, p6, {"/dev/sdb", "/dev/sdc"}}}},
        {"redundancy 2 needs four disks", 2, {{"sda", oneTB}, {"sdb", twoTB}, {"sdc", twoTB}}, -1, {}},
        {"redundancy 2 on four", 2, {{"sda", oneTB}, {"sdb", twoTB}, {"sdc", twoTB}, {"sdd", twoTB}}, 0,
         {{5, p5, {"/dev/sda", "/dev/sdb", "/dev/sdc", "/dev/sdd"}}}},
        {"leftovers just under 1 GiB", 1,
         {{"sda", oneTB}, {"sdb", oneTB + 0x1FFFE0}, {"sdc", oneTB + 0x1FFFE0}}, 0,
         {{5, p5, {"/dev/sda", "/dev/sdb", "/dev/sdc"}}}},
        {"leftovers of 1 GiB", 1, {{"sda", oneTB}, {"sdb", oneTB + 0x200000}, {"sdc", oneTB + 0x200000}}, 0,
         {{5, p5, {"/dev/sda", "/dev/sdb", "/dev/sdc"}}, {6, 2072352, {"/dev/sdb", "/dev/sdc"}}}},
        // A disk smaller than the reserved area has nothing to give.
        {"a small disk", 1, {{"sda", kReserved - 8}, {"sdb", oneTB}, {"sdc", oneTB}}, 0,
         {{5, p5, {"/dev/sdb", "/dev/sdc"}}}},
        {"one disk", 1, {{"sda", twoTB}}, 0, {{5, 3896790624, {"/dev/sda"}}}},
        // A cylinder after the reserved area is less than the gap.
        {"one disk too small to cut", 1, {{"sda", kReserved + 16065}}, -1, {}},
    };
    for (const Case &c : cases) {
        VLIBCSzList *disks = disks_of(c.disks);
        Plan p = plan({c.redundancy, SPACE_DEVICE_HYBRID, disks, 0, nullptr, nullptr, nullptr});
        EXPECT_EQ(p.ret, c.ret) << c.name;
        EXPECT_EQ(p.entries, c.expected) << c.name;
        if (c.ret == 0) {
            EXPECT_EQ(p.type, SPACE_PART_TYPE_LOGICAL) << c.name;
        }
        VLIBCSzListFree(disks);
    }
    EXPECT_TRUE(syslog_contains("null partlist"));

    // Thirteen sizes would make partitions 5 to 16: the table numbers
    // logical partitions to 15, and so does the plan.
    std::vector<std::pair<std::string, uint64_t>> many;
    // Neighbouring sizes differ by 0x400000 sectors, 2 GiB, which is above the 1 GiB minimum, so
    // each step is large enough for a partition. Partition 5 spans all 13 disks and each later one
    // a disk fewer, so partition 15, the eleventh, has 13 - 10 = 3.
    for (int i = 0; i < 13; ++i) many.emplace_back(std::string("sd") + char('a' + i), oneTB + uint64_t(i) * 0x400000);
    VLIBCSzList *manyDisks = disks_of(many);
    Plan p = plan({1, SPACE_DEVICE_HYBRID, manyDisks, 0, nullptr, nullptr, nullptr});
    EXPECT_EQ(p.ret, 0);
    ASSERT_EQ(p.entries.size(), 11u);
    EXPECT_EQ(p.entries.back().partNo, 15);
    EXPECT_EQ(p.entries.back().disks.size(), 3u);
    VLIBCSzListFree(manyDisks);

    VLIBCSzList *disks = disks_of({{"sda", oneTB}, {"sdb", oneTB}});
    EXPECT_EQ(plan({3, SPACE_DEVICE_HYBRID, disks, 0, nullptr, nullptr, nullptr}).ret, -1);
    EXPECT_TRUE(syslog_contains("redundant disk count (3) should be 1 or 2"));
    VLIBCSzListFree(disks);
}

TEST(DataPartitionPlan, PrimaryAndWholeDiskPlans) {
    model();
    const uint64_t two = 2 * kTB, three = 3 * kTB;
    // Primary plans round the disk down to 32 sectors and take off the reserved area, with no
    // cylinder rounding and no gap. For 2 TB that is 3906250000 - 16 - 9437184 = 3896812800.
    const uint64_t twoUnalloc = two - two % 32 - kReserved, threeUnalloc = three - three % 32 - kReserved;
    int raid1 = RAID_LEVEL_RAID1, raid0 = RAID_LEVEL_RAID0;
    // These records carry nothing but a number, and that number alone turns the plan of a mixed
    // space: md101 leads to whole disks, md5 to partition 3.
    RAID_INFO *md101 = VELMRaidInfoAlloc();
    md101->mdNum = 101;
    RAID_INFO *md5 = VELMRaidInfoAlloc();
    md5->mdNum = 5;
    // Raid1 gets one entry cut to the smaller disk, while raid0 gets an entry per disk with that
    // disk's own size, both numbered 3. Whole-disk entries have partNo -1 and the smaller disk's
    // full size, with nothing rounded off or reserved.
    struct Case {
        const char *name;
        int kind;
        RAID_INFO *raid;
        int *level;
        int type;
        std::vector<Entry> expected;
    } cases[] = {
        {"raid1 on 2 and 3 TB", SPACE_DEVICE_NORMAL, nullptr, &raid1, 1, {{3, twoUnalloc, {"/dev/sda", "/dev/sdb"}}}},
        {"raid0: one per disk", SPACE_DEVICE_NORMAL, nullptr, &raid0, 1,
         {{3, twoUnalloc, {"/dev/sda"}}, {3, threeUnalloc, {"/dev/sdb"}}}},
        {"large arrays take whole disks", SPACE_DEVICE_LARGE, nullptr, &raid1, 3, {{-1, two, {"/dev/sda", "/dev/sdb"}}}},
        {"mixed, array above 100", SPACE_DEVICE_MIXED, md101, &raid1, 3, {{-1, two, {"/dev/sda", "/dev/sdb"}}}},
        {"mixed, array below 100", SPACE_DEVICE_MIXED, md5, &raid1, 1, {{3, twoUnalloc, {"/dev/sda", "/dev/sdb"}}}},
    };
    VLIBCSzList *disks = disks_of({{"sda", two}, {"sdb", three}});
    for (const Case &c : cases) {
        Plan p = plan({0, c.kind, disks, 0, nullptr, c.raid, c.level});
        EXPECT_EQ(p.ret, 0) << c.name;
        EXPECT_EQ(p.type, c.type) << c.name;
        EXPECT_EQ(p.entries, c.expected) << c.name;
    }
    // A level is needed; kind 5 needs its array.
    EXPECT_EQ(plan({0, SPACE_DEVICE_NORMAL, disks, 0, nullptr, nullptr, nullptr}).ret, -1);
    EXPECT_EQ(plan({0, SPACE_DEVICE_MIXED, disks, 0, nullptr, nullptr, &raid1}).ret, -1);
    EXPECT_TRUE(syslog_contains("Failed to decide data partition layout type: errno=no RAID info"));

    VLIBCSzList *list = VLIBCSzListAlloc(128);
    SPACE_PARTITION *raw = nullptr;
    int type = 0;
    SPACE_DISK_INIT init{0, SPACE_DEVICE_NORMAL, disks, 0, nullptr, nullptr, &raid0};
    ASSERT_EQ(VELMSpaceDiskDataPartitionPlan(&init, &raw, &type), 0);
    // Joining a whole-disk entry to a raid0 plan shows both forms of device name: sda and sdb get
    // the partition number 3, sdc stays bare. After the push `whole` is part of `raw` and goes
    // with it, so it must not be freed separately.
    SPACE_PARTITION *whole = VELMSpacePartitionListAlloc();
    whole->partNo = SPACE_PART_WHOLE_DISK;
    VLIBCSzListPush(&whole->pDisks, "/dev/sdc");
    VELMSpacePartitionListPush(&raw, whole);
    ASSERT_EQ(VELMSpacePartitionDump2List(raw, &list), 0);
    std::vector<std::string> devices;
    for (int i = 0; i < list->nItem; ++i) devices.emplace_back(VLIBCSzListGet(list, i));
    EXPECT_EQ(devices, (std::vector<std::string>{"/dev/sda3", "/dev/sdb3", "/dev/sdc"}));
    EXPECT_EQ(VELMSpacePartitionDump2List(nullptr, &list), -1);
    VELMSpacePartitionListFree(raw);
    VLIBCSzListFree(list);
    VLIBCSzListFree(disks);
    VELMRaidInfoFree(md101);
    VELMRaidInfoFree(md5);
}

TEST(DataPartitionPlan, ReservedSizes) {
    model();
    int v1 = 1, v2 = 2, v6 = 6, v7 = 7;
    // Parts that are asked for together add up, as in the first case with its layout area plus the
    // 16096-sector gap. The alignment part is what lies past the last multiple of 32: 31 for
    // 1000031, and 0 for 64, which leaves layout 1 unchanged. `layout` is null where the flags do
    // not ask for it.
    struct Case {
        int flags;
        uint64_t size;
        int *layout;
        uint64_t expected;
    } cases[] = {
        {SPACE_RESERVED_GAP | SPACE_RESERVED_LAYOUT, 0, &v2, 6281415 + 16096},
        {SPACE_RESERVED_LAYOUT, 0, &v1, 2634660},
        {SPACE_RESERVED_LAYOUT, 0, &v6, 9430155},
        {SPACE_RESERVED_LAYOUT, 0, &v7, 0x900000},
        {SPACE_RESERVED_ALIGN, 1000031, nullptr, 31},
        {SPACE_RESERVED_ALIGN | SPACE_RESERVED_LAYOUT, 64, &v1, 2634660},
        {SPACE_RESERVED_ALIGN, 0, nullptr, 0},
    };
    for (const Case &c : cases) {
        SPACE_RESERVED_QUERY q{c.flags, c.size, c.layout};
        EXPECT_EQ(VELMSpaceDiskReservedSizeGet(&q), c.expected) << c.flags << " " << c.size;
    }
}

TEST(DataPartitionPlan, GrowingAHybridSpace) {
    model();
    // The space of 1, 2 and 2 TB disks as the first plan cut it.
    const uint64_t oneTB = 1953125000, twoTB = 3906250000;
    // A gap of 16096 sectors precedes each logical partition, so partition 5 starts at 9437184 +
    // 16096 = 9453280 and partition 6 at 1953125472, one gap after partition 5 ends.
    const uint64_t p5Start = kReserved + 16096, p5 = 1943656096;
    const uint64_t p6Start = p5Start + p5 + 16096, p6 = 1953102336;
    VLIBCSzListFree(disks_of({{"sda", oneTB}, {"sdb", twoTB}, {"sdc", twoTB}}));
    SPACE_INFO *space = hybrid_space({{5, p5Start, p5, {"sda", "sdb", "sdc"}}, {6, p6Start, p6, {"sdb", "sdc"}}});

    SPACE_PART_EXTENT *extents = nullptr;
    ASSERT_EQ(VELMSpaceDiskDataPartitionLayoutGet(space, &extents), 2);
    EXPECT_EQ(extents[1].partNo, 6);
    // `end` is the last sector inside the partition, hence the - 1.
    EXPECT_EQ(extents[1].end, p6Start + p6 - 1);
    free(extents);

    // An added disk follows the sizes the space already has instead of being cut afresh, and the
    // entries name sde alone because the current disks hold these partitions already. The small
    // disk stops one sector before partition 5 would end.
    struct Case {
        const char *name;
        uint64_t sectors;
        std::vector<Entry> expected;
    } cases[] = {
        {"an equal disk", twoTB, {{5, p5, {"/dev/sde"}}, {6, p6, {"/dev/sde"}}}},
        {"a 1 TB disk", oneTB, {{5, p5, {"/dev/sde"}}}},
        // What a larger disk has beyond the others makes no array alone.
        {"a 3 TB disk", 3 * kTB, {{5, p5, {"/dev/sde"}}, {6, p6, {"/dev/sde"}}}},
        // Too small for any partition: nothing to plan.
        {"a small disk", p5Start + p5 - 1, {}},
    };
    for (const Case &c : cases) {
        Plan p = plan_added_disk(space, c.sectors);
        EXPECT_EQ(p.ret, c.expected.empty() ? -1 : 0) << c.name;
        EXPECT_EQ(p.entries, c.expected) << c.name;
    }
    VELMSpaceInfoFree(space);
}

// Partition numbers decide whether a space can be extended. With a hole in the logical numbers the
// layout can still be read and the plan is what fails; with mixed or system partitions reading the
// layout fails already. So each case checks both calls.
TEST(DataPartitionPlan, LayoutsAPlanCannotFollow) {
    model();
    VLIBCSzListFree(disks_of({{"sda", 2 * kTB}, {"sdb", 2 * kTB}, {"sde", 2 * kTB}}));
    VLIBCSzList *fresh = VLIBCSzListAlloc(128);
    VLIBCSzListPush(&fresh, "/dev/sde");
    struct Case {
        const char *name;
        std::vector<Layout> arrays;
        int records;
        const char *log;
    } cases[] = {
        // Arrays on partitions 5 and 7: two records, in order, and no new
        // disk can be given partition 7 without a 6.
        {"a gap", {{7, 2000000000, 100000000, {"sda", "sdb"}}, {5, 10000000, 100000000, {"sda", "sdb"}}}, 2,
         "Space '/dev/vg1' has no array on partition 6"},
        {"primary beside logical", {{3, 10000000, 100000000, {"sda", "sdb"}}, {5, 200000000, 100000000, {"sda", "sdb"}}}, -1,
         "Bad partition number: 5"},
        {"a system partition", {{2, 10000000, 100000000, {"sda", "sdb"}}}, -1, "Bad partition number: 2"},
    };
    for (const Case &c : cases) {
        SPACE_INFO *space = hybrid_space(c.arrays);
        SPACE_PART_EXTENT *extents = nullptr;
        EXPECT_EQ(VELMSpaceDiskDataPartitionLayoutGet(space, &extents), c.records) << c.name;
        // The arrays were handed over as 7 and then 5, so this shows that the records are sorted
        // by partition number.
        if (c.records == 2) {
            EXPECT_EQ(extents[0].partNo, 5);
            EXPECT_EQ(extents[1].partNo, 7);
        }
        free(extents);
        EXPECT_EQ(plan({1, SPACE_DEVICE_HYBRID, fresh, 0, space, nullptr, nullptr}).ret, -1) << c.name;
        EXPECT_TRUE(syslog_contains(c.log)) << c.name;
        VELMSpaceInfoFree(space);
    }
    VLIBCSzListFree(fresh);
}

// What is left after the last partition makes a new partition only when it
// is 1 GiB or more: exactly 0x1FFFFF sectors on every disk is too little.
// Only a current disk can be left with an odd count like that.
TEST(DataPartitionPlan, ALeftoverJustUnderOneGibibyteMakesNoPartition) {
    model();
    // The disk comes to 9453280 + 1000000001 + 2097151 = 1011550432 sectors. Being a multiple of
    // 32, as asserted next, it loses nothing to rounding, so the leftover keeps its odd count.
    const uint64_t p5Start = kReserved + 16096, disk = p5Start + 1000000001 + 0x1FFFFF;
    ASSERT_EQ(disk % 32, 0u);
    VLIBCSzListFree(disks_of({{"sda", disk}, {"sdb", disk}}));
    // Both cases use the same disk size and move one sector between partition 5 and the leftover.
    // `leftover` just labels failures; `p5` is what changes the layout.
    struct Case {
        uint64_t p5;
        uint64_t leftover;
        std::vector<Entry> expected;
    } cases[] = {
        {1000000001, 0x1FFFFF, {{5, 1000000001, {"/dev/sde"}}}},
        // The added disk's extended partition (whole cylinders) ends 2086464
        // sectors after its partition 5: too little.
        {1000000000, 0x200000, {{5, 1000000000, {"/dev/sde"}}, {6, 2088448 - 16096, {"/dev/sda", "/dev/sdb"}}}},
    };
    for (const Case &c : cases) {
        SPACE_INFO *space = hybrid_space({{5, p5Start, c.p5, {"sda", "sdb"}}});
        Plan p = plan_added_disk(space, disk);
        EXPECT_EQ(p.ret, 0) << c.leftover;
        EXPECT_EQ(p.entries, c.expected) << c.leftover;
        VELMSpaceInfoFree(space);
    }
}

// An added disk gets a partition of the space only when the extended
// partition that its partition 5 opens (whole cylinders after the reserved
// area) holds it; reaching it with the aligned size is not enough.
TEST(DataPartitionPlan, AnAddedDiskTakesOnlyWhatItsExtendedPartitionHolds) {
    model();
    const uint64_t p5Start = kReserved + 16096, p5 = 1000000000;
    // The current disks stop exactly where partition 5 ends, so they have no leftover that could
    // add a second entry to the plan.
    VLIBCSzListFree(disks_of({{"sda", p5Start + p5}, {"sdb", p5Start + p5}}));
    SPACE_INFO *space = hybrid_space({{5, p5Start, p5, {"sda", "sdb"}}});
    // One sector decides: 1000030184 sectors hold 62248 whole cylinders, 1000014120 sectors, which
    // is 1976 short of the partition's end. One more completes cylinder 62249. Rounded down to 32,
    // both sizes become 1000030176 and would reach the end, so the aligned size could not tell
    // them apart.
    struct Case {
        uint64_t sectors;
        std::vector<Entry> expected;
    } cases[] = {
        // 1000030185 sectors after the reserved area are the fewest whose
        // whole cylinders reach partition 5's end, 1000016096 sectors in.
        {kReserved + 1000030184, {}},
        {kReserved + 1000030185, {{5, p5, {"/dev/sde"}}}},
    };
    for (const Case &c : cases) {
        Plan p = plan_added_disk(space, c.sectors);
        EXPECT_EQ(p.ret, c.expected.empty() ? -1 : 0) << c.sectors;
        EXPECT_EQ(p.entries, c.expected) << c.sectors;
    }
    VELMSpaceInfoFree(space);
}
