// Whether an array or a space can take a task, with how many and how large
// disks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hybrid_support.h"
#include "space_support.h"
#include "velm/core/error.h"
#include "velm/storage/space_hybrid.h"

using namespace velm::test;
using namespace velm::test::space;
using namespace velm::test::hybrid;

namespace {

constexpr int R0 = RAID_LEVEL_RAID0, R1 = RAID_LEVEL_RAID1, R5 = RAID_LEVEL_RAID5, R6 = RAID_LEVEL_RAID6,
              R10 = RAID_LEVEL_RAID10, LIN = RAID_LEVEL_LINEAR;
constexpr int kAny = SPACE_DISK_COUNT_ANY;

// Pairs the two disk counts so that one expectation compares both. The maximum comes first, so
// {kAny, 1} reads as no upper bound and at least one disk. The minimum size is not part of it and
// has to be checked on its own.
struct Limit {
    int max, min;
    bool operator==(const Limit &) const = default;
};
// gtest finds this operator when an expectation fails and prints the pair as {max,min}.
std::ostream &operator<<(std::ostream &os, const Limit &l) { return os << "{" << l.max << "," << l.min << "}"; }

// Builds the disk list that the checks take. A size of 0 puts the path in the list without making
// a disk, which is how the tests name an absent disk. The caller frees the list with
// VLIBCSzListFree.
VLIBCSzList *disks(const std::vector<std::pair<std::string, off_t>> &list) {
    VLIBCSzList *l = VLIBCSzListAlloc(128);
    for (const auto &[name, sectors] : list) {
        if (sectors > 0) raid::make_disk(name, sectors);
        // The push gets the address of the pointer, so the list to return is whatever l holds
        // after the last push.
        VLIBCSzListPush(&l, ("/dev/" + name).c_str());
    }
    return l;
}

}  // namespace

TEST(Feasibility, WhatAnArrayCanTake) {
    const int degraded = RAID_STATUS_DEGRADED;
    // The limit counts only in rows with can at 1; the {} of a refused row is filler. The figures
    // follow from the slots. Task 4 on four slots with three in sync may take 4 - 3 = 1 disk. Task
    // 7 on a one-slot RAID1 may take 4 - 1 = 3, four being the RAID1 maximum checked at the end of
    // this test. Task 8 needs 3 - slots disks: 2, 1 and 0 for one, two and three slots.
    struct Case {
        int task;
        Array array;
        int can;
        Limit limit;
    } cases[] = {
        {4, {.level = R5, .slots = 4, .inSync = 3, .status = degraded}, 1, {1, 1}},
        {4, {.level = R5, .slots = 4, .inSync = 4}, 0, {}},
        {5, {.level = R5, .slots = 4, .inSync = 3, .status = degraded}, 0, {}},
        {5, {.level = R5}, 1, {kAny, 1}},
        {5, {.level = R6, .slots = 4, .inSync = 4}, 1, {kAny, 1}},
        {5, {.level = LIN, .slots = 2, .inSync = 2}, 1, {kAny, 1}},
        {5, {.level = R1, .slots = 2, .inSync = 2}, 0, {}},
        {6, {.level = R1, .slots = 2, .inSync = 2}, 1, {0, 0}},
        {6, {.level = R6, .slots = 4, .inSync = 4}, 1, {0, 0}},
        {6, {.level = R0, .slots = 2, .inSync = 2}, 0, {}},
        {6, {.level = R10, .slots = 4, .inSync = 4}, 0, {}},
        {6, {.level = LIN, .slots = 2, .inSync = 2}, 0, {}},
        {7, {.level = R1, .slots = 1, .inSync = 1}, 1, {3, 1}},
        {7, {.level = R1, .slots = 2, .inSync = 2}, 0, {}},
        {8, {.level = R1, .slots = 1, .inSync = 1}, 1, {kAny, 2}},
        {8, {.level = R1, .slots = 2, .inSync = 2}, 1, {kAny, 1}},
        {8, {.level = R1, .slots = 3, .inSync = 3}, 1, {kAny, 0}},
        {8, {.level = R5}, 0, {}},
        {9, {.level = R5, .spares = 1, .extraState = RAID_DISK_SPARE}, 1, {kAny, 0}},
        {9, {.level = R5}, 1, {kAny, 1}},
        {10, {.level = R1, .slots = 2, .inSync = 2}, 1, {2, 1}},
        {10, {.level = R1, .slots = 3, .inSync = 3}, 1, {1, 1}},
        {10, {.level = R1, .slots = 1, .inSync = 1}, 0, {}},
        {10, {.level = R1, .slots = 4, .inSync = 4}, 0, {}},
        {11, {.level = R1, .slots = 2, .inSync = 2}, 1, {kAny, 2}},
        {11, {.level = R5}, 1, {1, 1}},
        {11, {.level = R5, .spares = 1, .extraState = RAID_DISK_SPARE}, 0, {}},
        {21, {.level = R5}, 1, {0, 0}},
        {21, {.level = R1, .slots = 2, .inSync = 2}, 0, {}},
        {12, {.level = R5}, 0, {}},
    };
    for (const Case &c : cases) {
        RAID_INFO *r = make(c.array);
        // No row expects -7, so finding it afterwards proves that the call did not write the
        // field.
        SPACE_DISK_LIMIT limit{-7, -7, 7};
        EXPECT_EQ(VELMSpaceIsRaidCanDo(c.task, r, &limit), c.can) << "task " << c.task << " level " << c.array.level;
        if (c.can) {
            EXPECT_EQ((Limit{limit.maxDisks, limit.minDisks}), c.limit) << "task " << c.task;
            // On success the smallest acceptable disk is tied to what the array already uses on
            // each member.
            EXPECT_EQ(limit.minSize, r->usedDevSize);
        } else {
            EXPECT_EQ((Limit{limit.maxDisks, limit.minDisks}), (Limit{-7, -7})) << "answer untouched, task " << c.task;
        }
        // The limit is optional: with a null pointer the answer must be the same as with a real
        // one.
        EXPECT_EQ(VELMSpaceIsRaidCanDo(c.task, r, nullptr), c.can);
        VELMRaidInfoFree(r);
    }
    // Task 12, the last row, returns 0 just like a refusal. Only this log line tells a task the
    // function does not know from one that the array cannot take.
    EXPECT_TRUE(syslog_contains("Bad parameters: task: 12"));

    // A sync running, or a member in error or rebuilding, stops every task.
    const Array blocked[] = {{.sync = RAID_SYNC_RUNNING},
                             {.sync = RAID_SYNC_PENDING},
                             {.extraState = RAID_DISK_REBUILDING},
                             {.extraState = RAID_DISK_ERROR},
                             {.slots = 4, .inSync = 3, .status = degraded, .extraState = RAID_DISK_REBUILDING}};
    // The last array has the slot and in-sync counts of the first row above, where task 4 is
    // accepted; the rebuilding member is what has been added to it.
    for (const Array &a : blocked) {
        RAID_INFO *r = make(a);
        for (int task : {4, 5, 6, 8, 9, 11, 21}) EXPECT_EQ(VELMSpaceIsRaidCanDo(task, r, nullptr), 0) << task;
        VELMRaidInfoFree(r);
    }

    // These tuples run level, minimum, maximum, the reverse of Limit, so the two are swapped again
    // in the comparison. Only RAID1 has a real maximum, 4; the other rows expect -1. Level 64 is
    // no error either: the call still returns 0, with a minimum of 0.
    const std::tuple<int, int, int> limits[] = {{R0, 2, -1}, {LIN, 2, -1}, {R1, 1, 4}, {R5, 3, -1},
                                                {R6, 4, -1}, {R10, 4, -1}, {64, 0, -1}};
    for (auto [level, min, max] : limits) {
        // The 77 must survive, because a level alone decides the two counts and says nothing about
        // disk size.
        SPACE_DISK_LIMIT l{0, 0, 77};
        EXPECT_EQ(VELMSpaceRaidDiskLimitGet(level, &l), 0);
        EXPECT_EQ((Limit{l.maxDisks, l.minDisks}), (Limit{max, min})) << level;
        EXPECT_EQ(l.minSize, 77u);
    }
}

TEST(Feasibility, WhatASpaceCanTake) {
    const int degraded = RAID_STATUS_DEGRADED;
    // The four arrays have different md numbers so that they can be combined in one space.
    // r5Degraded lacks 4 - 2 = 2 members and r1Degraded lacks 2 - 1 = 1, which makes the repair
    // rows below tell apart a maximum, a sum and a first match.
    const Array r5{.level = R5, .md = 2, .partNo = 5};
    const Array r1{.level = R1, .slots = 2, .inSync = 2, .md = 3, .partNo = 6};
    const Array r5Degraded{.level = R5, .slots = 4, .inSync = 2, .status = degraded, .md = 4};
    const Array r1Degraded{.level = R1, .slots = 2, .inSync = 1, .status = degraded, .md = 5};
    // Repair shows how the kinds differ. With one array lacking 1 member and the other 2, a hybrid
    // space answers the larger, 2, since one disk can serve several arrays; a mixed space answers
    // the sum, 2 + 1 = 3. The hybrid row lists the array lacking 1 first, so an answer taken from
    // the first array would fail. The flags matter as well as the arrays: the same degraded array
    // is refused once the crashed flag is added.
    struct Case {
        const char *name;
        int kind;
        std::vector<Array> arrays;
        int flags;
        int task;
        int can;
        Limit limit;
    } cases[] = {
        {"hybrid grows", SPACE_DEVICE_HYBRID, {r5, r1}, 0, 5, 1, {kAny, 1}},
        {"hybrid task 3", SPACE_DEVICE_HYBRID, {r5, r1}, 0, 3, 1, {-7, -7}},
        {"hybrid degraded does not grow", SPACE_DEVICE_HYBRID, {r5Degraded, r1}, SPACE_FLAG_DEGRADED, 5, 0, {}},
        {"hybrid repair: most missing", SPACE_DEVICE_HYBRID, {r1Degraded, r5Degraded}, SPACE_FLAG_DEGRADED, 4, 1, {2, 1}},
        {"hybrid repair needs the flag", SPACE_DEVICE_HYBRID, {r5}, 0, 4, 0, {}},
        {"hybrid busy", SPACE_DEVICE_HYBRID, {r5}, SPACE_FLAG_BUILDING, 5, 0, {}},
        {"hybrid 21", SPACE_DEVICE_HYBRID, {r1, r5}, 0, 21, 1, {0, 0}},
        {"hybrid other task", SPACE_DEVICE_HYBRID, {r1}, 0, 8, 0, {}},
        {"normal: first array", SPACE_DEVICE_NORMAL, {r1, r5}, 0, 5, 1, {kAny, 1}},
        {"normal repair needs degraded only", SPACE_DEVICE_NORMAL, {r5Degraded}, SPACE_FLAG_DEGRADED, 4, 1, {2, 1}},
        {"normal repair while crashed", SPACE_DEVICE_NORMAL, {r5Degraded}, SPACE_FLAG_DEGRADED | SPACE_FLAG_CRASHED, 4,
         0, {}},
        {"normal without arrays", SPACE_DEVICE_NORMAL, {}, 0, 5, 0, {}},
        {"mixed grows", SPACE_DEVICE_MIXED, {r1, r5}, 0, 5, 1, {kAny, 1}},
        {"mixed 6", SPACE_DEVICE_MIXED, {r1}, 0, 6, 1, {kAny, kAny}},
        {"mixed repair sums", SPACE_DEVICE_MIXED, {r5Degraded, r1Degraded}, SPACE_FLAG_DEGRADED, 4, 1, {3, 1}},
        {"multi 6 whatever the flags", SPACE_DEVICE_MULTI, {r1}, SPACE_FLAG_DEGRADED, 6, 1, {0, 0}},
        {"multi 5 needs flags 0", SPACE_DEVICE_MULTI, {r5}, SPACE_FLAG_DEGRADED, 5, 0, {}},
        {"single disk", SPACE_DEVICE_DISK, {r5}, 0, 5, 0, {}},
    };
    for (const Case &c : cases) {
        SPACE_INFO *s = space_of(c.kind, c.arrays, c.flags);
        // Here -7 is also an expected value: hybrid task 3 is accepted without the counts being
        // written.
        SPACE_DISK_LIMIT limit{-7, -7, 0};
        EXPECT_EQ(VELMSpaceCanDo(c.task, s, &limit), c.can) << c.name;
        // After a refusal this test makes no claim about the limit, unlike the array test above.
        if (c.can) {
            EXPECT_EQ((Limit{limit.maxDisks, limit.minDisks}), c.limit) << c.name;
        }
        VELMSpaceInfoFree(s);
    }
    // A missing space is an error, -1, and must not be mistaken for the plain refusal, 0.
    EXPECT_EQ(VELMSpaceCanDo(5, nullptr, nullptr), -1);
    EXPECT_TRUE(syslog_contains("Bad parameters for task: 5"));
}

TEST(Feasibility, DiskCountsAndSizesInBytes) {
    raid::write_defaults();
    // The minimum is bytes, disk sizes are sectors: a disk of exactly the
    // minimum counts, one sector less does not; an absent disk is not counted.
    VLIBCSzList *list = disks({{"sda", 1000}, {"sdb", 999}, {"sdc", 2000}, {"sdx", 0}});
    // The size is in bytes. At 1000 * 512, sda and sdc count and sdb does not, so a minimum of 2
    // passes and one of 3 fails. At size 0 all three existing disks count: too many for a maximum
    // of 2, enough for a minimum of 3. At 2001 * 512 none counts, so even a minimum of 1 fails.
    struct Case {
        int max, min;
        uint64_t size;
        int ret;
    } cases[] = {
        {kAny, 2, 1000 * 512, 0}, {kAny, 3, 1000 * 512, -1}, {kAny, 3, 0, 0},  {2, -1, 0, -1},
        {-1, 3, 0, 0},            {3, 3, 999 * 512, 0},      {kAny, 1, 2001 * 512, -1},
    };
    for (const Case &c : cases) {
        SPACE_DISK_LIMIT l{c.max, c.min, c.size};
        EXPECT_EQ(VELMSpaceDiskCheckLimit(list, &l), c.ret) << c.max << " " << c.min << " " << c.size;
    }
    // An absent disk is logged but does not fail the check by itself: the first row returns 0 with
    // sdx in the list.
    EXPECT_TRUE(syslog_contains("Failed to get disk information '/dev/sdx'"));
    VLIBCSzList *one = disks({{"sda", 1000}});
    SPACE_DISK_LIMIT two{kAny, 2, 0};
    // The message carries both the count found and the bound, so the log explains the -1.
    EXPECT_EQ(VELMSpaceDiskCheckLimit(one, &two), -1);
    EXPECT_TRUE(syslog_contains("Disks is not enough for building : diskCount=1, minimal: 2"));
    SPACE_DISK_LIMIT none{1, -1, 0};
    EXPECT_EQ(VELMSpaceDiskCheckLimit(list, &none), -1);
    EXPECT_TRUE(syslog_contains("Disks count is too much for building : diskCount=3, maximal: 1"));
    // Null arguments give the same -1 as a broken limit; the return value alone does not separate
    // them.
    EXPECT_EQ(VELMSpaceDiskCheckLimit(nullptr, &two), -1);
    EXPECT_EQ(VELMSpaceDiskCheckLimit(list, nullptr), -1);
    VLIBCSzListFree(list);
    VLIBCSzListFree(one);
}

TEST(Feasibility, MinimalDiskSizeByDeviceKind) {
    raid::write_defaults();
    raid::install_sfdisk();
    // Bytes each member uses, 1,024,000. The expected sizes below are built on it, so it has to
    // agree with the used size that Array has by default.
    const uint64_t used = 1000 * 1024;
    // The reserved area in bytes: 9437184 sectors of 512 bytes are 4,831,838,208 bytes, or 4.5
    // GiB. It goes with the 7 passed in each query.
    const uint64_t layout7 = 9437184ULL * 512;
    // The ssd cache row comes to 1,024,000 + 65,536 + 131,072 = 1,220,608 bytes. For a mixed space
    // without a path the smaller need wins: md101 asks for 1,089,536 bytes and md2 for 4.5 GiB
    // more. Giving the path of md2 limits the query to that array, and the reserved area comes
    // back.
    struct Case {
        const char *name;
        int kind, type;
        std::vector<Array> arrays;
        const char *path;
        uint64_t expected;
    } cases[] = {
        // The cache partition starts 256 sectors in.
        {"ssd cache", SPACE_DEVICE_NORMAL, SPACE_TYPE_SSD_CACHE, {{.md = 5}}, nullptr, used + 65536 + 256 * 512},
        {"single disk", SPACE_DEVICE_DISK, SPACE_TYPE_VOLUME, {{}}, nullptr, 0},
        {"normal", SPACE_DEVICE_NORMAL, SPACE_TYPE_VOLUME, {{.md = 2}}, nullptr, used + 65536 + layout7},
        // Arrays from 101 take whole disks: no reserved area.
        {"mixed", SPACE_DEVICE_MIXED, SPACE_TYPE_VOLUME, {{.md = 2}, {.md = 101}}, nullptr, used + 65536},
        {"mixed, one array", SPACE_DEVICE_MIXED, SPACE_TYPE_VOLUME, {{.md = 2}, {.md = 101}}, "/dev/md2",
         used + 65536 + layout7},
        {"unknown kind", 9, SPACE_TYPE_VOLUME, {{}}, nullptr, 0},
    };
    for (const Case &c : cases) {
        SPACE_INFO *s = space_of(c.kind, c.arrays, 0, c.type);
        // Starts at 77 so that the rows expecting 0 prove that 0 was written.
        uint64_t size = 77;
        SPACE_MIN_SIZE_QUERY q{s, c.path, 7};
        EXPECT_EQ(VELMSpaceMinimalDiskSizeGet(&q, &size), 0) << c.name;
        EXPECT_EQ(size, c.expected) << c.name;
        VELMSpaceInfoFree(s);
    }
    // An SSD cache with no array has nothing to derive a size from and fails with an error code,
    // whereas the unknown kind above succeeds with size 0.
    SPACE_INFO *cache = space_of(SPACE_DEVICE_NORMAL, {}, 0, SPACE_TYPE_SSD_CACHE);
    uint64_t size = 0;
    SPACE_MIN_SIZE_QUERY q{cache, nullptr, 7};
    EXPECT_EQ(VELMSpaceMinimalDiskSizeGet(&q, &size), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    VELMSpaceInfoFree(cache);

    // Hybrid: the end of the highest partition; degraded, the arrays of
    // the failed member's disk.
    for (const char *d : {"sda", "sdb", "sdc"}) raid::make_disk(d, 4000);
    // Each line gives partition number, start, length and type, with start and length in sectors.
    // Partition 6 here ends at 1200 + 500 = 1700.
    write_file("/var/lib/fake_sfdisk/sda", "5 100 1000 fd\n6 1200 500 fd\n");
    write_file("/var/lib/fake_sfdisk/sdb", "5 100 1000 fd\n6 1200 500 fd\n7 1800 300 fd\n");
    write_file("/var/lib/fake_sfdisk/sdc", "5 100 1000 fd\n");
    SPACE_INFO *hybrid = space_of(SPACE_DEVICE_HYBRID, {{.level = R5, .md = 2, .partNo = 5, .disks = {"sda", "sdb", "sdc"}},
                                                        {.level = R1, .slots = 2, .inSync = 2, .md = 3, .partNo = 6, .disks = {"sda", "sdb"}},
                                                        {.level = R1, .slots = 1, .inSync = 1, .md = 4, .partNo = 7, .disks = {"sdb"}}});
    SPACE_MIN_SIZE_QUERY h{hybrid, nullptr, 7};
    ASSERT_EQ(VELMSpaceMinimalDiskSizeGet(&h, &size), 0);
    // The three disks end at sectors 1700, 2100 and 1100. Partition 7 on sdb is the highest, so
    // the answer is 2100 * 512 = 1,075,200 bytes.
    EXPECT_EQ(size, (1800u + 300) * 512);
    VELMSpaceInfoFree(hybrid);
    // md2 lost sdc, which had only partition 5.
    hybrid = space_of(SPACE_DEVICE_HYBRID,
                      {{.level = R5, .inSync = 2, .status = RAID_STATUS_DEGRADED, .extraState = RAID_DISK_FAULTY, .md = 2, .partNo = 5, .disks = {"sda", "sdb", "sdc"}},
                       {.level = R1, .slots = 2, .inSync = 2, .md = 3, .partNo = 6, .disks = {"sda", "sdb"}}},
                      SPACE_FLAG_DEGRADED);
    SPACE_MIN_SIZE_QUERY d{hybrid, nullptr, 7};
    ASSERT_EQ(VELMSpaceMinimalDiskSizeGet(&d, &size), 0);
    // The replacement must only hold what sdc held: 1100 * 512 = 563,200 bytes. Counting md3 too
    // would give partition 6's end, sector 1700, and demand a larger disk than the repair needs.
    EXPECT_EQ(size, (100u + 1000) * 512);
    VELMSpaceInfoFree(hybrid);
}

TEST(Feasibility, AddedDisksAgainstTheSpace) {
    raid::write_defaults();
    raid::install_sfdisk();
    // Each member's partition 5 ends at sector 3000 by the table, beyond the
    // 2000-sector disks themselves (a table that a resize left so).
    for (const char *d : {"sda", "sdb"}) {
        raid::make_disk(d, 2000);
        write_file(std::string("/var/lib/fake_sfdisk/") + d, "5 100 2900 fd\n");
    }
    SPACE_INFO *hybrid = space_of(SPACE_DEVICE_HYBRID, {{.level = R1, .slots = 2, .inSync = 2, .md = 2, .partNo = 5}});
    struct Case {
        int task;
        off_t sectors;
        int ret;
    } cases[] = {{5, 2000, 0}, {5, 2001, 1}, {5, 3000, 0}, {4, 2000, 1}};
    for (const Case &c : cases) {
        // sde is made again with the size of each row, so the rows do not depend on one another.
        VLIBCSzList *fresh = disks({{"sde", c.sectors}});
        EXPECT_EQ(VELMSpaceDiskIsSizeEnoughForAction(c.task, hybrid, fresh), c.ret) << c.task << " " << c.sectors;
        VLIBCSzListFree(fresh);
    }
    VLIBCSzList *absent = disks({{"sdz", 0}});
    // A disk whose size cannot be read gives -1, distinct from the 0 and 1 of the rows above.
    EXPECT_EQ(VELMSpaceDiskIsSizeEnoughForAction(5, hybrid, absent), -1);
    EXPECT_EQ(VELMSpaceDiskIsSizeEnoughForAction(5, nullptr, absent), -1);
    VLIBCSzListFree(absent);
    VELMSpaceInfoFree(hybrid);
}

TEST(Feasibility, DisksInUseAndTheChecksOfARequest) {
    raid::write_defaults();
    raid::install_sfdisk();
    // md4 sits on partition 5 of sda, sdb and sdc, and md6 on sdd, which leaves sde and sdf as the
    // free disks for the rest of the test.
    raid::make_array(4, "level=5\nraid_disks=3\nactive_disks=3\nworking_disks=3\n",
                     {{"sda5", "in_sync", "0"}, {"sdb5", "in_sync", "1"}, {"sdc5", "in_sync", "2"}});
    raid::make_array(6, "level=1\nraid_disks=1\nactive_disks=1\nworking_disks=1\n", {{"sdd1", "in_sync", "0"}});
    write_map({space_xml("/dev/md4", "/volume1", raid_xml("/dev/md4", "md4-uuid", "raid5"),
                         "<volume path=\"/volume1\" dev_path=\"/dev/md4\"></volume>"),
               space_xml("/dev/md6", "@ssd_cache:ssd_1", raid_xml("/dev/md6", "md6-uuid", "raid1"))});
    for (const char *d : {"sda", "sdb", "sdc", "sdd", "sde", "sdf"}) raid::make_disk(d, 4000000);
    // The partition ends at sector 100 + 3000000 = 3000100. A new disk of 4000000 sectors passes
    // that mark; one of 3000000 falls 100 short.
    for (const char *d : {"sda", "sdb", "sdc"}) write_file(std::string("/var/lib/fake_sfdisk/") + d, "5 100 3000000 fd\n");
    // One used disk is enough for a 1, and it need not come first: in the second row sde is free
    // and sdb is not. sdd belongs only to the SSD cache and still counts as used.
    struct Case {
        std::vector<std::string> disks;
        int inUse;
    } cases[] = {{{"sde"}, 0}, {{"sde", "sdb"}, 1}, {{"sdd"}, 1}, {{"sdf", "sde"}, 0}};
    for (const Case &c : cases) {
        VLIBCSzList *l = VLIBCSzListAlloc(128);
        for (const auto &d : c.disks) VLIBCSzListPush(&l, ("/dev/" + d).c_str());
        EXPECT_EQ(VELMSpaceDiskIsInUse(l), c.inUse) << c.disks.back();
        VLIBCSzListFree(l);
    }

    SPACE_INFO *raw = nullptr;
    ASSERT_EQ(VELMSpaceInfoGet("/dev/md4", &raw), 1);
    // Set by hand so that the checks below follow the hybrid rules. The same loaded space serves
    // the whole test, and its kind and flags are changed between steps.
    raw->deviceKind = SPACE_DEVICE_HYBRID;
    VLIBCSzList *fresh = disks({{"sde", 4000000}});
    SPACE_ACTION_REQUEST req{raw, fresh, nullptr, nullptr};
    EXPECT_EQ(VELMSpaceExpandCheck(5, &req), 1);
    EXPECT_EQ(VELMSpaceActionCheck(5, &req), 1);
    // The cache's disk is refused.
    VLIBCSzList *withCache = disks({{"sde", 4000000}, {"sdd", 4000000}});
    // The request only points at its disk list, so the steps swap the list and reuse the rest.
    req.pDisks = withCache;
    EXPECT_EQ(VELMSpaceExpandCheck(5, &req), 0);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_SPACE_REFUSED);
    EXPECT_TRUE(syslog_contains("stop expanding space, because 1 of disk is in used."));
    // Too small for partition 5.
    VLIBCSzList *small = disks({{"sdf", 3000000}});
    req.pDisks = small;
    EXPECT_EQ(VELMSpaceExpandCheck(5, &req), 0);
    EXPECT_TRUE(syslog_contains("disk size is not enough."));
    // A space that cannot take the task.
    req.pDisks = fresh;
    // The disks are the ones accepted at the start, so only the space can cause this refusal. Its
    // error code differs from the one for disks in use.
    raw->status.flags = SPACE_FLAG_DEGRADED;
    EXPECT_EQ(VELMSpaceExpandCheck(5, &req), 0);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_NOT_SUPPORTED);
    // A request with neither disks nor groups is refused with 0, and so is a null request.
    SPACE_ACTION_REQUEST empty{raw, nullptr, nullptr, nullptr};
    EXPECT_EQ(VELMSpaceExpandCheck(5, &empty), 0);
    EXPECT_EQ(VELMSpaceActionCheck(5, nullptr), 0);

    // Repair by groups on a normal space.
    raw->deviceKind = SPACE_DEVICE_NORMAL;
    // The degraded flag from the step above must go, or it would still influence the checks that
    // follow.
    raw->status.flags = 0;
    // A target with 1 stands for the whole space, one with 0 for the array at its path. No array
    // md9 was made in this test.
    SPACE_DISK_TARGET whole{1, ""}, md4{0, "/dev/md4"}, md9{0, "/dev/md9"};
    VLIBCSzList *two = disks({{"sde", 4000000}, {"sdf", 4000000}});
    // The last field links groups into a chain, so g3 must be declared before g2 takes its
    // address. All three groups share one disk list, which is why it is freed only once.
    SPACE_DISK_GROUP g3{two, &md9, nullptr}, g2{two, &md4, &g3}, g1{two, &whole, nullptr};
    SPACE_ACTION_REQUEST repair{raw, nullptr, &g1, nullptr};
    // raid5 wants three disks for the whole space.
    EXPECT_EQ(VELMSpaceActionCheck(5, &repair), 0);
    EXPECT_TRUE(syslog_contains("disk count does not meet specification."));
    // md4 can grow by two; an absent array's group is passed over.
    repair.pGroups = &g2;
    EXPECT_EQ(VELMSpaceActionCheck(5, &repair), 1);
    // All three members of md4 are active, so there is nothing to repair and task 4 is refused for
    // the same group that task 5 accepted.
    EXPECT_EQ(VELMSpaceActionCheck(4, &repair), 0);
    EXPECT_TRUE(syslog_contains("RAID [/dev/md4] can NOT be [4]"));
    VLIBCSzListFree(two);
    VLIBCSzListFree(small);
    VLIBCSzListFree(fresh);
    VLIBCSzListFree(withCache);
    VELMSpaceInfoFree(raw);
}
