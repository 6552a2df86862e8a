/*
 * Writes space blocks to simulated disks and reads them back, checking both the decoded fields and
 * the raw bytes at kBlockOffset. Writer tests start from the filled block of full_v5; reader tests
 * plant BlockBytes images through write_block, which allows old layouts and damaged contents that
 * the writer would not produce. Reads return 1 for a block, 0 for none and -1 for a disk that is
 * refused or cannot be read properly, and much of the checking is about keeping 0 and -1 apart. A
 * partition path leads to the block of its whole disk, so a block written through /dev/sda5 is
 * found on /dev/sda.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disk_fixture.h"
#include "space_support.h"
#include "velm/core/error.h"
#include "velm/storage/space_block.h"

using namespace velm::test;
using namespace velm::test::space;

namespace {

using velm::storage::SpaceBlockOwner;

// Push takes the list by address and may thus change the pointer, so the owner is built only after
// the last push. Callers use list_of(...).get() inside a call: the temporary owner lives until the
// end of that full expression, and the pointer must not be kept beyond it.
velm::SzListOwner list_of(std::initializer_list<const char *> items) {
    VLIBCSzList *list = VLIBCSzListAlloc(128);
    for (const char *item : items) VLIBCSzListPush(&list, item);
    return velm::SzListOwner(list);
}

class SpaceBlock : public testing::Test {
protected:
    // Runs before each test, so blocks written by one test do not reach the next. Every disk gets
    // a partition 5, which is why the tests can name /dev/sda5 and its like.
    void SetUp() override {
        raid::write_defaults();
        for (const char *d : {"sda", "sdb", "sdc"}) make_disk(d, {5});
    }
};

// Fills the fields with values that mostly differ from their neighbours and from what a reset
// leaves, so a field that is dropped or written in the wrong place shows up. The markup characters
// in szDesc must reach the disk unescaped.
SpaceBlockOwner full_v5() {
    SpaceBlockOwner b(VELMSpaceBlockAlloc());
    strcpy(b->szMagic, "KORVALEN_SUPER_BLOCK");
    b->version = 5;
    b->type = 4;
    strcpy(b->szReference, "/dev/vg1");
    strcpy(b->szReuseSpaceId, "reuse_2");
    strcpy(b->szDesc, "media & <backups>");
    b->crossEbox = 1;
    b->cacheMode = 2;
    strcpy(b->szCacheUuid, "cache-uuid");
    b->hasLvm = 1;
    strcpy(b->szVgPath, "/dev/vg1");
    strcpy(b->szVgUuid, "vg-uuid-1");
    b->pvCount = 2;
    VLIBCSzListPush(&b->pRaidUuids, "11111111:22222222:33333333:44444444");
    VLIBCSzListPush(&b->pRaidUuids, "55555555:66666666:77777777:88888888");
    return b;
}

}  // namespace

TEST_F(SpaceBlock, VersionFiveIsWrittenByteExactAndReadsBack) {
    SpaceBlockOwner b = full_v5();
    ASSERT_EQ(VELMSpaceDiskBlockSet(list_of({"/dev/sda5", "/dev/sdb5"}).get(), b.get()), 0);

    // The expected image is spelled out by hand and built by the test support, not taken from b,
    // so an error in the writer cannot cancel itself out. Magic and version stay at the defaults
    // of BlockBytes.
    BlockBytes want;
    want.type = 4;
    want.reference = "/dev/vg1";
    want.reuse = "reuse_2";
    want.desc = "media & <backups>";
    want.cross = 1;
    want.cacheMode = 2;
    want.cacheUuid = "cache-uuid";
    want.hasLvm = 1;
    want.vgPath = "/dev/vg1";
    want.vgUuid = "vg-uuid-1";
    want.pvCount = 2;
    want.uuids = {"11111111:22222222:33333333:44444444", "55555555:66666666:77777777:88888888"};
    std::string expected = block_bytes(want);
    // A fixed part of 1628 bytes is followed by one 64-byte slot for each RAID UUID, so two UUIDs
    // give 1756 bytes.
    ASSERT_EQ(expected.size(), 1628u + 2 * 64);
    // The block stands alone: the bytes after it stay untouched.
    EXPECT_EQ(read_at("/dev/sda", kBlockOffset, expected.size() + 16), expected + std::string(16, '\0'));
    EXPECT_EQ(read_at("/dev/sdb", kBlockOffset, expected.size()), expected);

    SpaceBlockOwner back(VELMSpaceBlockAlloc());
    // Reads the second disk through its partition, while the raw comparison above used the
    // whole-disk name.
    ASSERT_EQ(VELMSpaceDiskBlockGet("/dev/sdb5", back.get()), 1);
    EXPECT_STREQ(back->szMagic, "KORVALEN_SUPER_BLOCK");
    EXPECT_EQ(back->version, 5u);
    EXPECT_EQ(back->type, 4u);
    EXPECT_STREQ(back->szReference, "/dev/vg1");
    EXPECT_STREQ(back->szReuseSpaceId, "reuse_2");
    EXPECT_STREQ(back->szDesc, "media & <backups>");
    EXPECT_EQ(back->crossEbox, 1u);
    EXPECT_EQ(back->cacheMode, 2u);
    EXPECT_STREQ(back->szCacheUuid, "cache-uuid");
    EXPECT_EQ(back->hasLvm, 1u);
    EXPECT_STREQ(back->szVgPath, "/dev/vg1");
    EXPECT_STREQ(back->szVgUuid, "vg-uuid-1");
    EXPECT_EQ(back->pvCount, 2u);
    EXPECT_EQ(items(back->pRaidUuids), want.uuids);
}

TEST_F(SpaceBlock, OlderVersionsReadAtTheirOwnOffsets) {
    struct Case {
        const char *what;
        BlockBytes bytes;
    };
    BlockBytes v1;
    // Version 1 is the one case stored little-endian, and it carries no RAID UUIDs, so its list
    // must come back empty. Each later case copies the one before and changes only what its
    // version adds or what the test needs.
    v1.version = 1, v1.type = 2, v1.reference = "iqn.target-1", v1.hasLvm = 1, v1.vgPath = "/dev/vg3";
    v1.vgUuid = "u3", v1.pvCount = 1, v1.littleEndian = true;
    BlockBytes v2 = v1;
    v2.version = 2, v2.littleEndian = false, v2.uuids = {"a:b:c:d"};
    // A version-2 value whose top byte is set is used as read, never swapped.
    v2.pvCount = 0x01000000;
    BlockBytes v3 = v2;
    // The two flags side by side differ, so that swapped fields show.
    v3.version = 3, v3.cross = 0, v3.hasLvm = 1, v3.pvCount = 1;
    // Turns the two flags round compared with version 3 (cross 1 and hasLvm 0 instead of 0 and 1),
    // so a reader that mixes them up fails in both cases.
    BlockBytes v4 = v3;
    v4.version = 4, v4.reuse = "reuse_9", v4.desc = "old", v4.cross = 1, v4.hasLvm = 0;
    Case cases[] = {{"version 1, little-endian", v1}, {"version 2", v2}, {"version 3", v3}, {"version 4", v4}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        write_block("/dev/sdc", c.bytes);
        // A new block for each case, so no value from the previous version can fill in for a field
        // the reader skipped.
        SpaceBlockOwner b(VELMSpaceBlockAlloc());
        ASSERT_EQ(VELMSpaceDiskBlockGet("/dev/sdc", b.get()), 1);
        EXPECT_EQ(b->version, c.bytes.version);
        EXPECT_EQ(b->type, c.bytes.type);
        EXPECT_STREQ(b->szReference, c.bytes.reference.c_str());
        EXPECT_STREQ(b->szReuseSpaceId, c.bytes.reuse.c_str());
        EXPECT_STREQ(b->szDesc, c.bytes.desc.c_str());
        EXPECT_EQ(b->crossEbox, c.bytes.cross);
        // No case sets a cache mode. The reader reports 3, the same value that a reset leaves in
        // the field.
        EXPECT_EQ(b->cacheMode, 3u);
        EXPECT_EQ(b->hasLvm, c.bytes.hasLvm);
        EXPECT_STREQ(b->szVgPath, c.bytes.vgPath.c_str());
        EXPECT_STREQ(b->szVgUuid, c.bytes.vgUuid.c_str());
        // For version 2 this compares 0x01000000; a byte swap would turn it into 1.
        EXPECT_EQ(b->pvCount, c.bytes.pvCount);
        EXPECT_EQ(items(b->pRaidUuids), c.bytes.uuids);
    }
}

TEST_F(SpaceBlock, NoBlockDamagedBlockAndRefusedDisks) {
    // One block serves all the reads below, so a failed read must not leave it unusable for the
    // next one.
    SpaceBlockOwner b(VELMSpaceBlockAlloc());
    // A fresh disk has no magic.
    EXPECT_EQ(VELMSpaceDiskBlockGet("/dev/sda", b.get()), 0);
    BlockBytes v0;
    // Version 0 marks a cleared block, so it counts as no block even though the magic is right.
    v0.version = 0;
    write_block("/dev/sda", v0);
    EXPECT_EQ(VELMSpaceDiskBlockGet("/dev/sda", b.get()), 0);
    BlockBytes wrong;
    // Only the last letter differs, so the whole magic has to be compared. A wrong magic means no
    // block, not an error.
    wrong.magic = "KORVALEN_SUPER_BLOCX";
    write_block("/dev/sda", wrong);
    EXPECT_EQ(VELMSpaceDiskBlockGet("/dev/sda", b.get()), 0);

    BlockBytes v9;
    // With a good magic, an unknown version is an error: a block is there but its layout is not
    // known, and answering 0 would pass the disk off as unused.
    v9.version = 9;
    write_block("/dev/sda", v9);
    EXPECT_EQ(VELMSpaceDiskBlockGet("/dev/sda", b.get()), -1);
    EXPECT_TRUE(syslog_contains("bad velmblock version 9 of /dev/sda"));

    // A damaged RAID count is a bad block, not a walk along the disk.
    BlockBytes damaged;
    // Stores a count of 2147483647 without the UUIDs to match it, so the reader must reject the
    // number before trusting it as a loop limit.
    damaged.raidCountOverride = 0x7fffffff;
    write_block("/dev/sda", damaged);
    EXPECT_EQ(VELMSpaceDiskBlockGet("/dev/sda", b.get()), -1);
    EXPECT_TRUE(syslog_contains("failed to read RAID Count from disk velmblock"));
    EXPECT_EQ(b->pRaidUuids->nItem, 0);

    // A disk cut short inside the block fails the read.
    write_file("/dev/sdd", "");
    // Leaves 100 bytes of real block content, so the disk does not look blank, while the 1628-byte
    // fixed part runs past the end of the file.
    truncate("/dev/sdd", kBlockOffset + 100);
    write_at("/dev/sdd", kBlockOffset, block_bytes(BlockBytes{}).substr(0, 100));
    EXPECT_EQ(VELMSpaceDiskBlockGet("/dev/sdd", b.get()), -1);
    EXPECT_TRUE(syslog_contains("failed to read space info from disk velmblock"));

    // No port, or the boot device: refused by reader and writer alike.
    SpaceBlockOwner v5 = full_v5();
    for (const char *disk : {"/dev/hda", "/dev/velmboot1"}) {
        SCOPED_TRACE(disk);
        EXPECT_EQ(VELMSpaceDiskBlockGet(disk, b.get()), -1);
        // The list starts with a good disk, so one refused entry is enough to make the whole call
        // fail.
        EXPECT_EQ(VELMSpaceDiskBlockSet(list_of({"/dev/sda5", disk}).get(), v5.get()), -1);
    }
}

TEST_F(SpaceBlock, MembersOfLargeArraysAreSkippedAndClearingWritesVersionZero) {
    // Makes sdb5 a member of array number 101. The write below skips that disk and still returns
    // 0.
    raid::make_array(101, "level=1\nraid_disks=1\n", {{"sdb5", "in_sync", "0"}});
    SpaceBlockOwner b = full_v5();
    ASSERT_EQ(VELMSpaceDiskBlockSet(list_of({"/dev/sda5", "/dev/sdb5", "/dev/sdc5"}).get(), b.get()), 0);
    EXPECT_TRUE(read_at("/dev/sdb", kBlockOffset, 64) == std::string(64, '\0'));
    SpaceBlockOwner back(VELMSpaceBlockAlloc());
    // sdc5 comes after the skipped disk in the list, so finding a block here shows that the skip
    // does not end the loop.
    EXPECT_EQ(VELMSpaceDiskBlockGet("/dev/sdc5", back.get()), 1);

    ASSERT_EQ(VELMSpaceDiskBlockRemove(list_of({"/dev/sda", "/dev/sdc"}).get()), 0);
    // A cleared block: empty magic, version 0, the version-4 layout of zeros
    // (1368 bytes); what the longer block had beyond that stays.
    EXPECT_TRUE(read_at("/dev/sda", kBlockOffset, 1368) == std::string(1368, '\0'));
    // Offset 1628 is the first UUID slot, so these are the opening digits of
    // "11111111:22222222:...", left over from the longer version 5 block.
    EXPECT_EQ(read_at("/dev/sda", kBlockOffset + 1628, 4), "1111");
    EXPECT_EQ(VELMSpaceDiskBlockGet("/dev/sdc", back.get()), 0);
}

TEST_F(SpaceBlock, ResetKeepsTheListAndDiskEnumSortsWholeDisks) {
    SpaceBlockOwner b = full_v5();
    // Kept for the comparison below: a reset must empty the list in place, not replace it, so
    // pointers to it stay valid.
    VLIBCSzList *list = b->pRaidUuids;
    VELMSpaceBlockReset(b.get());
    EXPECT_EQ(b->pRaidUuids, list);
    EXPECT_EQ(b->pRaidUuids->nItem, 0);
    EXPECT_EQ(b->version, 5u);
    EXPECT_EQ(b->cacheMode, 3u);
    EXPECT_STREQ(b->szMagic, "");
    EXPECT_EQ(b->hasLvm, 0u);

    // md2 on sdc5, sda5; md3 on sdb6, sda6: each whole disk once, sorted.
    raid::make_array(2, "level=1\nraid_disks=2\n", {{"sdc5", "in_sync", "0"}, {"sda5", "in_sync", "1"}});
    raid::make_array(3, "level=1\nraid_disks=2\n", {{"sdb6", "in_sync", "0"}, {"sda6", "in_sync", "1"}});
    SPACE_INFO space{};
    RAID_INFO *md2 = nullptr, *md3 = nullptr;
    ASSERT_EQ(VELMRaidInfoGet("/dev/md2", &md2), 1);
    ASSERT_EQ(VELMRaidInfoGet("/dev/md3", &md3), 1);
    // The arrays now belong to the space's list, and freeing that list at the end covers both of
    // them.
    VELMRaidListPush(&space.pRaidList, md2);
    VELMRaidListPush(&space.pRaidList, md3);
    space.deviceKind = 2;
    VLIBCSzList *disks = VLIBCSzListAlloc(128);
    // Four members sit on three disks: sda holds both sda5 and sda6 but counts once, so the result
    // is 3.
    EXPECT_EQ(VELMSpaceDiskEnum(&space, &disks), 3);
    EXPECT_EQ(items(disks), (std::vector<std::string>{"/dev/sda", "/dev/sdb", "/dev/sdc"}));
    VLIBCSzListFree(disks);
    VELMRaidListFree(space.pRaidList);
}

// An array's block comes from its working members first: a faulty member,
// which md lists first and whose disk may be stale or dead, never hides it;
// when no member can be read the block is unknown (-1), not absent.
TEST_F(SpaceBlock, AnArraysBlockComesFromAWorkingMemberFirst) {
    RAID_INFO *raid = VELMRaidInfoAlloc();
    strcpy(raid->szPath, "/dev/md2");
    // Push adds at the head, so the list ends up as sdc5, sdb5, sda5, the reverse of the order
    // written here.
    for (auto [name, state] : {std::pair{"/dev/sda5", RAID_DISK_IN_SYNC}, std::pair{"/dev/sdb5", RAID_DISK_IN_SYNC},
                               std::pair{"/dev/sdc5", RAID_DISK_FAULTY}}) {
        RAID_DISK *d = VELMRaidDiskListAlloc();
        strcpy(d->szName, name);
        d->state = state;
        VELMRaidDiskListPush(&raid->pDisks, d);  // the faulty member heads the list
    }
    // The two images differ only in the UUID, which therefore tells which disk the answer came
    // from.
    BlockBytes stale;
    stale.reference = "/volume1";
    stale.uuids = {"old-uuid"};
    BlockBytes current = stale;
    current.uuids = {"new-uuid"};
    write_block("/dev/sdc", stale);
    write_block("/dev/sdb", current);
    SpaceBlockOwner block(VELMSpaceBlockAlloc());
    // sda5 is in sync as well but has no block; the expected UUID can come only from sdb.
    ASSERT_EQ(VELMSpaceRaidBlockGet(raid, block.get()), 1);
    EXPECT_EQ(items(block->pRaidUuids), std::vector<std::string>{"new-uuid"});

    // No member answers: unknown. Members that answer without a block: none.
    for (const char *d : {"sda", "sdb", "sdc"}) velm::test::disks::make_absent_disk(d);
    EXPECT_EQ(VELMSpaceRaidBlockGet(raid, block.get()), -1);
    // Making the disks anew also drops the blocks written above, so every member answers and none
    // has a block, which turns the -1 into 0.
    for (const char *d : {"sda", "sdb", "sdc"}) make_disk(d, {5});
    EXPECT_EQ(VELMSpaceRaidBlockGet(raid, block.get()), 0);
    VELMRaidInfoFree(raid);
}
