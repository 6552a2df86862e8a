/*
 * Checks how the library reports md arrays by building simulated arrays and comparing what the
 * queries make of them. Each test first describes an array with make_array or writes single sysfs
 * files, then calls the library and compares structures, return codes, the error record and syslog
 * text. Status, search and wait results rest on the member list, so its order and member states
 * are pinned down as well. Infos, lists and disks come back as heap objects that the test must
 * release, through RaidInfoOwner or the matching free call.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "disk_fixture.h"
#include "raid_support.h"
#include "sandbox.h"
#include "storage/internal.h"
#include "velm/core/error.h"
#include "velm/core/strlist.h"
#include "velm/storage/raid.h"

using namespace velm::test;
using namespace velm::test::raid;

namespace {

using velm::storage::RaidInfoOwner;

// The result of the query is checked with EXPECT because an ASSERT macro returns void and cannot
// stand in a function with a return value. A failed query therefore still comes back as an owner,
// empty if info stayed null, which is why tests that read several fields assert it first.
RaidInfoOwner info_of(const char *path, int expected = 1) {
    RAID_INFO *info = nullptr;
    EXPECT_EQ(VELMRaidInfoGet(path, &info), expected);
    return RaidInfoOwner(info);
}

// Names come out in list order, head first, so a comparison checks the order of the chain as well
// as its content. An array without members gives an empty vector.
std::vector<std::string> member_names(const RAID_INFO *info) {
    std::vector<std::string> names;
    for (const RAID_DISK *d = info->pDisks; d; d = d->pNext) names.push_back(d->szName);
    return names;
}

// The size is in KiB, so 1024 here becomes 1 MiB in usedDevSize. The member list is built from the
// members passed to make_array and not from these counts, so tests can pair this text with one or
// two members.
const char *kRaid5 = "level=5\nraid_disks=3\nactive_disks=3\nspare_disks=1\nsize=1024\nmajor_version=1\nminor_version=2\n";

}  // namespace

TEST(RaidInfoGet, ReadsARunningArrayAndItsMembers) {
    // The last argument is the size of the array device in bytes: 3 << 20 is 3 MiB. It differs
    // from the 1 MiB used per member, so swapping the two size fields would show.
    make_array(2, kRaid5,
               {{"sda5", "in_sync", "0"}, {"sdb5", "in_sync", "1"}, {"sdc5", "in_sync", "2"}, {"sdd5", "spare", "none"}},
               3 << 20);
    RaidInfoOwner info = info_of("/dev/md2");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->mdNum, 2);
    EXPECT_STREQ(info->szPath, "/dev/md2");
    // The description gives no UUID, and the field must then be an empty string.
    EXPECT_STREQ(info->szUuid, "");
    EXPECT_EQ(info->level, RAID_LEVEL_RAID5);
    EXPECT_EQ(info->metaMajor, 1);
    EXPECT_EQ(info->metaMinor, 2);
    EXPECT_EQ(info->raidDisks, 3);
    EXPECT_EQ(info->activeDisks, 3);
    EXPECT_EQ(info->spareDisks, 1);
    EXPECT_EQ(info->devSize, 3u << 20);
    EXPECT_EQ(info->usedDevSize, 1024u * 1024);
    EXPECT_EQ(info->status, RAID_STATUS_NORMAL);
    EXPECT_EQ(info->sync.state, 0u);
    // Members run in reverse directory order.
    EXPECT_EQ(member_names(info.get()),
              (std::vector<std::string>{"/dev/sdd5", "/dev/sdc5", "/dev/sdb5", "/dev/sda5"}));
    // The head of the list is sdd5, the member described last. Its slot file says "none", which is
    // reported as -1, so that slot 0 stays a real position.
    EXPECT_EQ(info->pDisks->state, RAID_DISK_SPARE);
    EXPECT_EQ(info->pDisks->slot, -1);
}

TEST(RaidInfoGet, StoppedArrayIsNotRunningAndLeftOutOfEnumerations) {
    make_array(2, "running=no\n");
    // A second, running array proves that the enumerations skip only the stopped one; with md2
    // alone, an empty result could also mean that nothing was looked at.
    make_array(3, "level=1\nraid_disks=2\nactive_disks=2\nsize=64\n",
               {{"sda6", "in_sync", "0"}, {"sdb6", "in_sync", "1"}});
    RAID_INFO *info = nullptr;
    // A stopped array gives 0, distinct from 1 for a running one and -1 for a failure. The output
    // pointer stays null, yet the error record is set, so a caller can tell the reason.
    EXPECT_EQ(VELMRaidInfoGet("/dev/md2", &info), 0);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_NO_DEVICE);
    EXPECT_EQ(VELMRaidIsDetected("/dev/md2"), 0);

    VLIBCSzList *paths = VLIBCSzListAlloc(512);
    // This call returns 0 on success and leaves the count in nItem, whereas VELMRaidInfoEnum below
    // returns the count itself.
    ASSERT_EQ(VELMRaidPathEnum(&paths), 0);
    ASSERT_EQ(paths->nItem, 1);
    EXPECT_STREQ(VLIBCSzListGet(paths, 0), "/dev/md3");
    VLIBCSzListFree(paths);

    RAID_LIST *list = nullptr;
    EXPECT_EQ(VELMRaidInfoEnum(&list), 1);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->pInfo->szPath, "/dev/md3");
    VELMRaidListFree(list);
}

// Only "not running" and a missing node leave an array out of the running
// ones; an array whose status cannot be asked fails both enumerations, so
// that no caller takes it for absent.
TEST(RaidInfoGet, AnArrayWhoseStatusCannotBeAskedFailsTheEnumerations) {
    // The lambdas capture nothing, which lets them convert to the plain function pointer in make.
    // Each one sets up only md5, the array under test.
    struct Case {
        const char *name;
        void (*make)();
        int paths;  // -1: both enumerations fail
    } cases[] = {
        {"stopped", [] { make_array(5, "running=no\n"); }, 1},
        {"no device node", [] { make_dir("/sys/block/md5"); }, 1},
        {"status request fails", [] { make_array(5, kRaid5); inject_fault("GET_ARRAY_INFO", "/dev/md5", 0, EIO); }, -1},
        {"node does not open", [] { make_array(5, kRaid5); velm::test::disks::make_absent_disk("md5"); }, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every round starts without the previous md5, its node or its injected fault; a leftover
        // node would turn the "no device node" case into another one. md3 loses its sysfs entry
        // here too and is therefore made again below.
        remove_path("/sys/block");
        remove_path("/dev/md5");
        clear_faults();
        // md3 is healthy in every round, so a count of 1 means md3 alone, and a failure can only
        // come from md5.
        make_array(3, "level=1\nraid_disks=2\nactive_disks=2\nsize=64\n", {{"sda6", "in_sync", "0"}});
        c.make();
        VLIBCSzList *paths = VLIBCSzListAlloc(512);
        // One expected number serves both calls: the path enumeration maps it to 0 or -1 and has
        // its item count checked only on success, while the info enumeration must return it
        // unchanged.
        EXPECT_EQ(VELMRaidPathEnum(&paths), c.paths < 0 ? -1 : 0);
        if (c.paths >= 0) {
            EXPECT_EQ(paths->nItem, c.paths);
        }
        VLIBCSzListFree(paths);
        RAID_LIST *list = nullptr;
        EXPECT_EQ(VELMRaidInfoEnum(&list), c.paths);
        VELMRaidListFree(list);
    }
}

TEST(RaidInfoGet, RejectsPathsThatAreNoMdDevice) {
    RAID_INFO *info = nullptr;
    // The name is refused with a code of its own, the same one VELMRaidCheckActive sets for this
    // path.
    EXPECT_EQ(VELMRaidInfoGet("/dev/sda", &info), -1);
    EXPECT_EQ(VLIBCErrGet(), 0xBE00);
    EXPECT_EQ(VELMRaidInfoGet(nullptr, &info), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    // The name is a valid md name but no such node was made, so here it is the open that fails.
    EXPECT_EQ(VELMRaidInfoGet("/dev/md9", &info), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_OPEN);
}

TEST(RaidInfoGet, UsedSizeIsZeroForStripesAndComesFromSysfsForLargeArrays) {
    // The driver reports 4096 KiB for both arrays, so the zero follows from the level, not from a
    // missing size. Level 0 is striping and -1 is md's linear mode.
    make_array(2, "level=0\nraid_disks=2\nactive_disks=2\nsize=4096\n", {{"sda5", "in_sync", "0"}});
    EXPECT_EQ(info_of("/dev/md2")->usedDevSize, 0u);
    make_array(4, "level=-1\nraid_disks=2\nactive_disks=2\nsize=4096\n", {{"sda7", "in_sync", "0"}});
    EXPECT_EQ(info_of("/dev/md4")->usedDevSize, 0u);
    // Beyond 4 GiB the 32-bit size cannot be trusted: sysfs gives it in KiB.
    make_array(3, "level=1\nraid_disks=1\nactive_disks=1\nsize=-1\n", {{"sda6", "in_sync", "0"}}, 8LL << 30);
    // 8388608 KiB are 8 GiB, the device size given above; the expected value multiplies by 1024 in
    // 64 bits.
    write_file("/sys/block/md3/md/component_size", "8388608\n");
    // The block section comes after a character section and an empty line, so a lookup of the md
    // majors has to get past both.
    write_file("/proc/devices", "Character devices:\n  1 mem\n\nBlock devices:\n  9 md\n254 mdp\n");
    EXPECT_EQ(info_of("/dev/md3")->usedDevSize, 8388608ULL * 1024);
}

// 0.90 metadata with members over 2 TiB: the driver's 32-bit KiB count reads
// -1, and the size comes from sysfs as for 1.x arrays; a size that fits is
// still taken from the driver.
TEST(RaidInfoGet, OldMetadataMembersBeyondTwoTebibytesTakeTheSysfsSize) {
    write_file("/proc/devices", "Block devices:\n  9 md\n254 mdp\n");
    make_array(5, "level=1\nraid_disks=2\nactive_disks=2\nsize=-1\nmajor_version=0\nminor_version=90\n",
               {{"sda5", "in_sync", "0"}, {"sdb5", "in_sync", "1"}}, 3 << 20);
    // 3906886464 is above 2147483647, the largest signed 32-bit number, so the driver's field
    // cannot hold it.
    write_file("/sys/block/md5/md/component_size", "3906886464\n");  // 3.64 TiB in KiB
    EXPECT_EQ(info_of("/dev/md5")->usedDevSize, 3906886464ULL * 1024);
    // 2147483000 lies just below the signed 32-bit limit of 2147483647 and is thus still a usable
    // driver value.
    make_array(6, "level=1\nraid_disks=2\nactive_disks=2\nsize=2147483000\nmajor_version=0\nminor_version=90\n",
               {{"sda6", "in_sync", "0"}, {"sdb6", "in_sync", "1"}}, 3 << 20);
    // The sysfs value is deliberately wrong: taking it would give 1024 bytes and fail the next
    // check.
    write_file("/sys/block/md6/md/component_size", "1\n");
    EXPECT_EQ(info_of("/dev/md6")->usedDevSize, 2147483000ULL * 1024);
}

// A member that is still being rebuilt holds a slot but no data yet: the
// array is degraded until it is in sync.
TEST(RaidInfoGet, RebuildingMemberLeavesTheArrayDegraded) {
    // The sync key holds a flag, the amount done and the total. sdc5 is "spare" in sysfs but has
    // slot 2, and that combination marks a rebuilding member.
    make_array(2, "level=5\nraid_disks=3\nactive_disks=2\nsize=1024\nmajor_version=1\nsync=1 100 200\n",
               {{"sda5", "in_sync", "0"}, {"sdb5", "in_sync", "1"}, {"sdc5", "spare", "2"}});
    RaidInfoOwner info = info_of("/dev/md2");
    ASSERT_TRUE(info);
    // sdc5 was described last, so it is the head of the list.
    EXPECT_EQ(info->pDisks->state, RAID_DISK_REBUILDING);
    EXPECT_EQ(info->sync.state, 1u);
    // Two of three members are in sync. One is missing and RAID5 can lose one, hence degraded and
    // not crashed.
    EXPECT_EQ(info->status, RAID_STATUS_DEGRADED);
}

TEST(RaidInfoGet, Raid10TakesItsStatusFromTheDriver) {
    // All four members are in sync, so counting them would give a normal array; only the driver's
    // status=1 can lead to degraded.
    make_array(2, "level=10\nraid_disks=4\nactive_disks=4\nsize=64\nstatus=1\n",
               {{"sda5", "in_sync", "0"}, {"sdb5", "in_sync", "1"}, {"sdc5", "in_sync", "2"}, {"sdd5", "in_sync", "3"}});
    EXPECT_EQ(info_of("/dev/md2")->status, RAID_STATUS_DEGRADED);
}

TEST(RaidMember, StateAndSlotFromSysfs) {
    struct Case {
        // The state file may hold several words separated by commas, and "faulty" wins over
        // "in_sync". "spare" depends on the slot: with "none" it is a true spare, with a number
        // such as 3 it is rebuilding. "blocked" alone counts as in sync.
        const char *state, *slot;
        int wanted_state, wanted_slot;
    } cases[] = {
        {"in_sync", "2", RAID_DISK_IN_SYNC, 2},    {"faulty,in_sync", "1", RAID_DISK_FAULTY, 1},
        {"write_error", "0", RAID_DISK_ERROR, 0},  {"spare", "none", RAID_DISK_SPARE, -1},
        {"spare", "3", RAID_DISK_REBUILDING, 3},   {"blocked", "1", RAID_DISK_IN_SYNC, 1},
    };
    for (const auto &c : cases) {
        // The same two files are rewritten for each case, and the disk name /dev/sdb5 is derived
        // from the directory name dev-sdb5.
        write_file("/sys/block/md2/md/dev-sdb5/state", std::string(c.state) + "\n");
        write_file("/sys/block/md2/md/dev-sdb5/slot", std::string(c.slot) + "\n");
        RAID_DISK *disk = nullptr;
        ASSERT_EQ(VELMRaidDiskCreate("/sys/block/md2/md/dev-sdb5", &disk), 0) << c.state;
        EXPECT_STREQ(disk->szName, "/dev/sdb5");
        EXPECT_EQ(disk->state, c.wanted_state) << c.state;
        EXPECT_EQ(disk->slot, c.wanted_slot) << c.state;
        // A single disk is a list of one node, so the list function releases it.
        VELMRaidDiskListFree(disk);
    }
}

// A member whose state cannot be read is unknown: left out, its disk would
// read as free while it serves the array, so the whole list fails.
TEST(RaidMember, UnreadableMemberFailsTheList) {
    make_array(2, kRaid5, {{"sda5", "in_sync", "0"}});
    write_file("/sys/block/md2/md/dev-sdb5/state", "in_sync\n");  // no slot file
    RAID_DISK *list = nullptr;
    // sda5 is readable, but no partial list is handed out: the output stays null.
    EXPECT_EQ(VELMRaidDiskListGet("/dev/md2", &list), -1);
    EXPECT_EQ(list, nullptr);
    EXPECT_NE(VLIBCErrGet(), 0);
    EXPECT_TRUE(syslog_contains("failed to fopen /sys/block/md2/md/dev-sdb5/slot"));

    RAID_DISK *disk = nullptr;
    // The last path component lacks the "dev-" prefix that member directories carry, and the call
    // fails with its own code.
    EXPECT_EQ(VELMRaidDiskCreate("/sys/block/md2/md/sdb5", &disk), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x9A00);
}

TEST(RaidStatus, DecidedFromMembersAndParity) {
    // The states are the raw values stored in RAID_DISK.state, where 1 is in sync and 8 is
    // rebuilding. Disks not in sync are weighed against what the level can lose: RAID5 of 4 with
    // two in sync lacks 2 against 1 and is crashed, RAID6 of 4 lacks 2 against 2 and is degraded.
    // State 4 crashes the RAID5 of 3 although only one disk is lacking there.
    struct Case {
        int level, raid_disks;
        std::vector<int> states;
        int wanted;
    } cases[] = {
        {1, 4, {1, 1}, RAID_STATUS_DEGRADED},  // 2 missing, raid1 of 4 carries 3
        {5, 4, {1, 1}, RAID_STATUS_CRASHED},
        {5, 3, {1, 1, 1}, RAID_STATUS_NORMAL},
        {5, 3, {1, 1, 4}, RAID_STATUS_CRASHED},
        {6, 4, {1, 1, 16}, RAID_STATUS_DEGRADED},
        {5, 3, {1, 1, 8}, RAID_STATUS_DEGRADED},  // rebuilding is not yet in sync
        {1, 2, {8, 1}, RAID_STATUS_DEGRADED},
        {0, 2, {}, RAID_STATUS_CRASHED},
        {10, 4, {1, 1}, RAID_STATUS_DEGRADED},
        {-1, 2, {1, 1}, RAID_STATUS_NORMAL},
    };
    for (const auto &c : cases) {
        // Only level and raid_disks are filled in; the other fields stay zero, so the decision has
        // to come from these two and the member list.
        RAID_ARRAY_INFO array{};
        array.level = c.level;
        array.raid_disks = c.raid_disks;
        RAID_DISK *list = nullptr;
        for (int s : c.states) {
            RAID_DISK *d = VELMRaidDiskListAlloc();
            d->state = s;
            // The pushed node belongs to the list from here on and is released with it.
            VELMRaidDiskListPush(&list, d);
        }
        int status = 0;
        EXPECT_EQ(VELMRaidDecideStatus(&array, list, &status), 0);
        EXPECT_EQ(status, c.wanted) << "level " << c.level << " of " << c.raid_disks;
        VELMRaidDiskListFree(list);
    }
    RAID_ARRAY_INFO raid4{};
    // Level 4 has no rule and is refused. The null list is not the cause: the RAID0 case above
    // also passes one and gets a status.
    raid4.level = 4;
    int status = 0;
    EXPECT_EQ(VELMRaidDecideStatus(&raid4, nullptr, &status), -1);
}

TEST(RaidStatus, ParityDiskCountByLevel) {
    // The count is how many disks the level can lose. RAID1 can lose all but one, 3 of 4; RAID10
    // with 5 disks gives 2, the integer half; level 3 is unknown and gives -1.
    struct Case {
        int level, disks, wanted;
    } cases[] = {{RAID_LEVEL_RAID0, 4, 0}, {RAID_LEVEL_LINEAR, 4, 0}, {RAID_LEVEL_RAID1, 4, 3},
                 {RAID_LEVEL_RAID5, 4, 1}, {RAID_LEVEL_RAID6, 4, 2},  {RAID_LEVEL_RAID10, 5, 2},
                 {3, 4, -1}};
    for (const auto &c : cases) EXPECT_EQ(VELMRaidParityDiskCount(c.level, c.disks), c.wanted) << c.level;
}

TEST(RaidList, PushOrderAndSharedFree) {
    // A push puts the new node right behind the head, so the first one stays in front: md2, then
    // md2 md3, then md2 md4 md3. The caller's pointer thus remains valid while the list grows.
    RAID_LIST *list = nullptr;
    for (const char *path : {"/dev/md2", "/dev/md3", "/dev/md4"}) {
        RAID_INFO *info = VELMRaidInfoAlloc();
        snprintf(info->szPath, sizeof info->szPath, "%s", path);
        // The list takes over info, which is why nothing in this test frees it directly.
        ASSERT_EQ(VELMRaidListPush(&list, info), 0);
    }
    std::vector<std::string> order;
    for (RAID_LIST *n = list; n; n = n->pNext) order.push_back(n->pInfo->szPath);
    EXPECT_EQ(order, (std::vector<std::string>{"/dev/md2", "/dev/md4", "/dev/md3"}));
    EXPECT_EQ(VELMRaidListCount(list), 3);
    // The count on the head node stands for the holders of the list. With 3, the first two frees
    // only lower it and the nodes may still be read; after the third they must not be touched.
    list->refCount = 3;
    VELMRaidListFree(list);
    EXPECT_EQ(list->refCount, 2);
    VELMRaidListFree(list);
    EXPECT_EQ(list->refCount, 1);
    VELMRaidListFree(list);  // frees everything (checked by the leak checker)
    // A null list gives -1 and not 0, so a caller must not add up counts without checking.
    EXPECT_EQ(VELMRaidListCount(nullptr), -1);
}

TEST(RaidList, SearchByPathMemberPartitionAndStatus) {
    write_defaults();
    // The two arrays differ in each property searched for: md2 is syncing and sits on partition 3,
    // md3 is idle and sits on partition 6.
    make_array(2, "level=5\nraid_disks=2\nactive_disks=2\nsize=64\nsync=1 10 100\n",
               {{"sda3", "in_sync", "0"}, {"sdb3", "in_sync", "1"}});
    make_array(3, "level=1\nraid_disks=2\nactive_disks=2\nsize=64\n", {{"sdc6", "in_sync", "0"}});
    RAID_LIST *list = nullptr;
    ASSERT_EQ(VELMRaidInfoEnum(&list), 2);

    // The search takes pointers, so null means "no such condition" and 0 remains a real value,
    // here for an idle array.
    int part6 = 6, part3 = 3, syncing = 1, idle = 0;
    struct Case {
        // The fields are a path, a sync state, a partition number and flags that tell whether the
        // path names an array or a member. A member path is compared by whole disk: /dev/sdb5
        // finds md2, whose member is sdb3.
        RAID_SEARCH search;
        const char *wanted;
    } cases[] = {
        {{const_cast<char *>("/dev/md3"), nullptr, nullptr, RAID_SEARCH_ARRAY_PATH}, "/dev/md3"},
        {{const_cast<char *>("/dev/md7"), nullptr, nullptr, RAID_SEARCH_ARRAY_PATH}, nullptr},
        {{const_cast<char *>("/dev/sdb5"), nullptr, nullptr, RAID_SEARCH_MEMBER_DISK}, "/dev/md2"},
        {{const_cast<char *>("/dev/sdd"), nullptr, nullptr, RAID_SEARCH_MEMBER_DISK}, nullptr},
        {{nullptr, nullptr, &part6, 0}, "/dev/md3"},
        {{nullptr, &syncing, nullptr, 0}, "/dev/md2"},
        {{nullptr, &idle, nullptr, 0}, "/dev/md3"},
        // A status filter narrows a path condition instead of replacing it.
        {{const_cast<char *>("/dev/md3"), &syncing, nullptr, RAID_SEARCH_ARRAY_PATH}, nullptr},
        {{nullptr, &idle, &part3, 0}, nullptr},
    };
    for (const auto &c : cases) {
        RAID_INFO *found = nullptr;
        int rc = VELMRaidListSearch(list, &c.search, &found);
        SCOPED_TRACE(c.wanted ? c.wanted : "none");
        if (c.wanted) {
            EXPECT_EQ(rc, 1);
            ASSERT_NE(found, nullptr);
            // The entry found still belongs to the list and must not be freed on its own; the list
            // is released after the loop.
            EXPECT_STREQ(found->szPath, c.wanted);
        } else {
            EXPECT_EQ(rc, 0);
        }
    }
    // A missing search is an error and not a search that matches everything.
    EXPECT_EQ(VELMRaidListSearch(list, nullptr, nullptr), -1);
    VELMRaidListFree(list);
}

TEST(RaidList, DupCopiesMembersInReverse) {
    make_array(2, kRaid5, {{"sda5", "in_sync", "0"}, {"sdb5", "in_sync", "1"}});
    RaidInfoOwner info = info_of("/dev/md2");
    RaidInfoOwner copy(VELMRaidInfoDup(info.get()));
    ASSERT_TRUE(copy);
    // The source list runs sdb5, sda5. Copying turns it round, so a copy of the copy would be back
    // in the first order.
    EXPECT_EQ(member_names(copy.get()), (std::vector<std::string>{"/dev/sda5", "/dev/sdb5"}));
    // The members must be separate nodes because both owners free their own list.
    EXPECT_NE(copy->pDisks, info->pDisks);
    EXPECT_EQ(copy->devSize, info->devSize);
}

TEST(RaidMember, SearchMatchesTheWholeDisk) {
    make_array(2, kRaid5, {{"sda3", "in_sync", "0"}, {"sdb3", "in_sync", "1"}});
    RaidInfoOwner info = info_of("/dev/md2");
    RAID_DISK *found = nullptr;
    // The partition number is ignored: sdb5 matches the member sdb3 since both are on sdb. The
    // result pointer is optional, as the next call shows.
    EXPECT_EQ(VELMRaidDiskListSearch(info->pDisks, "/dev/sdb5", &found), 1);
    EXPECT_STREQ(found->szName, "/dev/sdb3");
    EXPECT_EQ(VELMRaidDiskListSearch(info->pDisks, "/dev/sdc3", nullptr), 0);
    EXPECT_EQ(VELMRaidDiskListSearch(info->pDisks, nullptr, nullptr), -1);
    // The states are bits and the second argument is a mask; two members in sync and no spare add
    // up to 2.
    EXPECT_EQ(VELMRaidDiskCount(info->pDisks, RAID_DISK_IN_SYNC | RAID_DISK_SPARE), 2);
}

TEST(RaidSync, StateAndProgressSums) {
    make_array(2, "level=5\nraid_disks=3\nsize=64\nsync=1 30 100\n", {{"sda5", "in_sync", "0"}});
    make_array(3, "level=1\nraid_disks=2\nsize=64\nsync=1 0 50\n", {{"sda6", "in_sync", "0"}});
    make_array(4, "level=1\nraid_disks=2\nsize=64\nsync=0 7 9\n", {{"sda7", "in_sync", "0"}});
    struct Case {
        // The flag alone does not decide the state: set with 30 of 100 done it is 1, set with
        // nothing done it is 2. With the flag clear the state is 0, and the driver's 7 and 9 are
        // dropped and not reported as progress.
        const char *path;
        uint32_t state;
        uint64_t done, total;
    } cases[] = {{"/dev/md2", 1, 30, 100}, {"/dev/md3", 2, 0, 50}, {"/dev/md4", 0, 0, 0}};
    VLIBCSzList *paths = VLIBCSzListAlloc(512);
    for (const auto &c : cases) {
        int fd = open(c.path, O_RDONLY);
        RAID_SYNC_STATUS sync{};
        EXPECT_EQ(VELMRaidRebuildStatusGet(fd, &sync), 0);
        close(fd);
        EXPECT_EQ(sync.state, c.state) << c.path;
        EXPECT_EQ(sync.done, c.done) << c.path;
        EXPECT_EQ(sync.total, c.total) << c.path;
        VLIBCSzListPush(&paths, c.path);
    }
    uint64_t done = 0, total = 0;
    EXPECT_EQ(VELMRaidRebuildProgressCaculate(paths, &done, &total), 0);
    // The sums are 30 + 0 + 0 done and 100 + 50 + 0 in total; md4 adds nothing because it is not
    // syncing.
    EXPECT_EQ(done, 30u);
    EXPECT_EQ(total, 150u);
    // No node exists for md9, and one array that cannot be opened fails the whole sum.
    VLIBCSzListPush(&paths, "/dev/md9");
    EXPECT_EQ(VELMRaidRebuildProgressCaculate(paths, &done, &total), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_OPEN);
    VLIBCSzListFree(paths);
}

TEST(RaidSync, WaitEndsOnTheAcceptedStatus) {
    speed_up_sleeps();
    make_array(2, "level=1\nraid_disks=2\nactive_disks=2\nsize=64\n",
               {{"sda5", "in_sync", "0"}, {"sdb5", "in_sync", "1"}});
    // The second argument is a mask of accepted final statuses, and 0 demands none in particular.
    // The array here is normal and idle, so the mask of degraded and crashed makes the wait fail
    // at its end.
    EXPECT_EQ(VELMRaidRebuildWait("/dev/md2", 0), 0);
    EXPECT_EQ(VELMRaidRebuildWait("/dev/md2", RAID_STATUS_NORMAL), 0);
    EXPECT_EQ(VELMRaidRebuildWait("/dev/md2", RAID_STATUS_DEGRADED | RAID_STATUS_CRASHED), -1);
    EXPECT_TRUE(syslog_contains("/dev/md2 build error, status is 1, rebuilding: 0"));
}

TEST(RaidSync, WaitGivesUpAfterSixFailedQueries) {
    speed_up_sleeps();
    // A stopped array makes each query return 0, which the wait counts as a failed try just like
    // an error.
    make_array(2, "running=no\n");
    EXPECT_EQ(VELMRaidRebuildWait("/dev/md2", 0), -1);
    EXPECT_TRUE(syslog_contains("Failed to get /dev/md2 info, error=[0x600], return=0, retry=6"));
}

TEST(RaidSysfs, CheckActiveReadsArrayState) {
    // A clean array gives 1 and an active one 0. "clean-degraded" counts as clean too, so the text
    // cannot be compared as a whole.
    struct Case {
        const char *state;
        int wanted;
    } cases[] = {{"clean\n", 1}, {"active\n", 0}, {"clean-degraded\n", 1}};
    for (const auto &c : cases) {
        write_file("/sys/block/md2/md/array_state", c.state);
        EXPECT_EQ(VELMRaidCheckActive("/dev/md2"), c.wanted) << c.state;
    }
    EXPECT_EQ(VELMRaidCheckActive("/dev/sda"), -1);
    EXPECT_EQ(VLIBCErrGet(), 0xBE00);
    // Only md2 has an array_state file, and md5 fails at opening it; no device node is needed for
    // this query.
    EXPECT_EQ(VELMRaidCheckActive("/dev/md5"), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_OPEN);
}
