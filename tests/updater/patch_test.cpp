#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "flash_fixture.h"

namespace {

using velm::test::kBlock;

class PatchTest : public ::testing::Test, public velm::test::FlashFixture {};

TEST_F(PatchTest, UnchangedBootLoaderIsNotWritten) {
    // The flash's boot loader image, padded with 0xFF by the flash itself.
    velm::test::write_file("/volume1/@upgrade/RedBoot.msys", layout.partitions[0].data);
    ASSERT_EQ(UPDTInitPatchInfo(records.data(), 6), 0);
    EXPECT_EQ(entry(0).fneedupdate, 0);
    EXPECT_TRUE(velm::test::syslog_contains("Skipping RedBoot.msys due to the checksum matches"));

    put_image("RedBoot.msys", 0x2E000);
    ASSERT_EQ(UPDTInitPatchInfo(records.data(), 6), 0);
    EXPECT_EQ(entry(0).fneedupdate, 1);
    EXPECT_EQ(entry(0).datalen, 0x2E000u);
    EXPECT_EQ(entry(0).balance, 4 - 3);
    // The private scratch copies are gone.
    for (const auto &file : std::filesystem::directory_iterator("/tmp"))
        EXPECT_EQ(file.path().filename().string().rfind("imgbuff", 0), std::string::npos) << file.path();
}

TEST_F(PatchTest, ScratchCopyNeverFollowsAPlantedLink) {
    velm::test::write_file("/etc/victim", "keep");
    ASSERT_EQ(::symlink("/etc/victim", "/tmp/imgbuff.tmp"), 0);
    put_image("RedBoot.msys", 0x1000);
    ASSERT_EQ(UPDTInitPatchInfo(records.data(), 6), 0);
    EXPECT_EQ(velm::test::read_file("/etc/victim"), "keep");
}

TEST_F(PatchTest, PlansEachEntryFromItsImage) {
    put_image("zImage", 34 * kBlock - 100);  // two blocks more than the partition
    put_image("rd.bin", 85 * kBlock);        // three blocks to spare
    ASSERT_EQ(UPDTInitPatchInfo(records.data(), 6), 0);
    struct Expect {
        uint32_t datalen;
        int balance;
        int fneedupdate;
    };
    const Expect expected[] = {
        {records[0].data_length, 4 - 3, 0},  // not in the package: kept
        {34 * kBlock - 100, -2, 1},
        {85 * kBlock, 3, 1},
        {records[3].data_length, 0, 0},
        {records[4].data_length, 0, 0},
        {2 * kBlock, 0, 0},
    };
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(entry(i).start, records[i].flash_base) << i;
        EXPECT_EQ(entry(i).size, records[i].size) << i;
        EXPECT_EQ(entry(i).datalen, expected[i].datalen) << i;
        EXPECT_EQ(entry(i).balance, expected[i].balance) << i;
        EXPECT_EQ(entry(i).fneedupdate, expected[i].fneedupdate) << i;
    }
    EXPECT_EQ(gEraseBlockSize, kBlock);
    EXPECT_TRUE(velm::test::syslog_contains("file [RedBoot.msys] not included in the patch package"));
    EXPECT_TRUE(velm::test::syslog_contains("PATCHINFO: part[zImage] file[zImage] start = [0xF8040000]"));
}

TEST_F(PatchTest, ReplanningTakesBlocksFromTheLargestBalance) {
    put_image("zImage", 34 * kBlock - 100);
    put_image("rd.bin", 85 * kBlock);
    ASSERT_EQ(UPDTInitPatchInfo(records.data(), 6), 0);
    ASSERT_EQ(ErrUPDTAdjustPartitionSize(gPatchTable, 6), 0);
    EXPECT_EQ(entry(1).start, records[1].flash_base);
    EXPECT_EQ(entry(1).size, records[1].size + 2 * kBlock);
    EXPECT_EQ(entry(1).delta, 2);
    EXPECT_EQ(entry(1).balance, 0);
    EXPECT_EQ(entry(2).start, records[2].flash_base + 2 * kBlock);
    EXPECT_EQ(entry(2).size, records[2].size - 2 * kBlock);
    EXPECT_EQ(entry(2).delta, -2);
    EXPECT_EQ(entry(2).balance, 1);
    for (int i : {1, 2}) EXPECT_EQ(entry(i).fneedupdate, 1);
    for (int i : {0, 3, 4, 5}) EXPECT_EQ(entry(i).delta, 0);
}

// Which partition gives a block: the largest balance, and on a tie the
// earlier entry. Three entries that may all give (none fixed, none the boot
// loader, each with its image), the first one short of one block.
TEST_F(PatchTest, DonorIsTheLargestBalanceAndOnATieTheEarlierEntry) {
    gEraseBlockSize = kBlock;
    struct Case {
        const char *name;
        int second, third;  // balances of the two possible donors
        int gives;          // entry that gives the block
    };
    const Case cases[] = {
        {"tie", 2, 2, 1},
        {"later is larger", 1, 3, 2},
        {"earlier is larger", 3, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UPDT_PATCH_ENTRY table[3] = {
            {"kernel", "kernel", 0x0, 0x10001, 0x10000, -1, 0, 1},
            {"first", "first", 0x10000, 0x10000, 0x40000, c.second, 0, 1},
            {"second", "second", 0x50000, 0x10000, 0x40000, c.third, 0, 1},
        };
        ASSERT_EQ(ErrUPDTAdjustPartitionSize(table, 3), 0);
        EXPECT_EQ(table[0].delta, 1);
        EXPECT_EQ(table[0].size, 2 * kBlock);
        for (int i : {1, 2}) EXPECT_EQ(table[i].delta, i == c.gives ? -1 : 0) << i;
        // The giver shrinks; what lies after it moves one block.
        EXPECT_EQ(table[1].start, 0x20000u);
        EXPECT_EQ(table[1].size, c.gives == 1 ? 0x30000u : 0x40000u);
        EXPECT_EQ(table[2].start, c.gives == 1 ? 0x50000u : 0x60000u);
        EXPECT_EQ(table[2].size, c.gives == 2 ? 0x30000u : 0x40000u);
    }
}

TEST(PatchCksum, ChecksumHoldsWhenTheParentIgnoresChildren) {
    // A parent may start the updater with SIGCHLD ignored; the checksum
    // must still come back (or a changed boot loader would go unwritten).
    velm::test::write_file("/tmp/hello", "hello\n");
    for (bool ignored : {false, true}) {
        SCOPED_TRACE(ignored);
        ::signal(SIGCHLD, ignored ? SIG_IGN : SIG_DFL);
        char crc[16] = "x", length[16] = "x";
        EXPECT_EQ(UPDTGetCksum("/tmp/hello", crc, length), 0);
        EXPECT_STREQ(crc, "3015617425");
        EXPECT_STREQ(length, "6");
    }
    ::signal(SIGCHLD, SIG_DFL);
}

TEST_F(PatchTest, ReplanningRefusesWhatWouldBreakThePartitions) {
    struct Case {
        const char *name;
        size_t zimage;  // 0: absent
        size_t rd;      // 0: absent
        size_t vendor;  // 0: absent
    };
    const Case cases[] = {
        // Only fixed partitions have blocks to spare.
        {"no donor", 33 * kBlock, 88 * kBlock, 0},
        // rd.gz has spare blocks but no image: giving them moves it, and
        // there would be nothing to write at its new place.
        {"donor without image", 33 * kBlock, 0, 0},
        // A fixed partition cannot grow.
        {"fixed grows", 0, 80 * kBlock, 2 * kBlock},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *file : {"zImage", "rd.bin", "vendor"}) velm::test::remove_path(std::string("/volume1/@upgrade/") + file);
        if (c.zimage) put_image("zImage", c.zimage);
        if (c.rd) put_image("rd.bin", c.rd);
        if (c.vendor) put_image("vendor", c.vendor);
        ASSERT_EQ(UPDTInitPatchInfo(records.data(), 6), 0);
        std::vector<UPDT_PATCH_ENTRY> before(gPatchTable, gPatchTable + 6);
        EXPECT_EQ(ErrUPDTAdjustPartitionSize(gPatchTable, 6), -1);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(gPatchTable[i].start, before[i].start) << "table changed at " << i;
        for (int i = 0; i < 6; ++i) EXPECT_EQ(gPatchTable[i].size, before[i].size) << "table changed at " << i;
    }
    EXPECT_TRUE(velm::test::syslog_contains("negative balance"));
}

TEST_F(PatchTest, ImageFilesThatHoldNoImageAreRefusedBeforeTheFlashIsTouched) {
    const auto before = snapshot();
    for (const char *file : {"zImage", "rd.bin"}) {
        SCOPED_TRACE(file);
        const std::string path = std::string("/volume1/@upgrade/") + file;
        for (bool empty_file : {true, false}) {
            velm::test::remove_path(path);
            if (empty_file) velm::test::write_file(path, "");
            else velm::test::make_dir(path);
            EXPECT_EQ(UPDTInitPatchInfo(records.data(), 6), -1);
            EXPECT_TRUE(velm::test::syslog_contains(std::string("file [") + file + "] is no image"));
        }
        velm::test::remove_path(path);
    }
    EXPECT_TRUE(snapshot() == before);
}

TEST_F(PatchTest, ImagesLargerThanTheFlashAreRefused) {
    put_image("zImage", 100 * kBlock);
    put_image("rd.bin", 30 * kBlock);
    EXPECT_EQ(UPDTInitPatchInfo(records.data(), 6), -1);
    EXPECT_TRUE(velm::test::syslog_contains("the binary size exceeds flash size limit(total = 130)"));
}

// Records that overlap (zImage's entry grown over rd.gz's, as a run cut
// between the two FIS entries of a move leaves them) are refused, whatever
// the package holds; records that only touch are not.
TEST_F(PatchTest, InitRefusesOverlappingRecords) {
    put_image("zImage", 34 * kBlock - 100);
    put_image("rd.bin", 85 * kBlock + 7);
    std::vector<FIS_IMAGE_DESC> grown = records;
    grown[1].size += 2 * kBlock;
    EXPECT_EQ(UPDTInitPatchInfo(grown.data(), 6), -1);
    EXPECT_TRUE(velm::test::syslog_contains("UPDTInitPatchInfo"));
    EXPECT_TRUE(velm::test::syslog_contains("the FIS records [zImage] 0xF8040000+0x00220000 and [rd.gz] "
                                            "0xF8240000+0x00580000 overlap; refusing to plan against them"));
    // Moved back to back, as a finished move leaves them, they plan.
    grown[2].flash_base += 2 * kBlock;
    grown[2].size -= 2 * kBlock;
    EXPECT_EQ(UPDTInitPatchInfo(grown.data(), 6), 0);
}

TEST_F(PatchTest, InitRefusesBadDirectories) {
    EXPECT_EQ(UPDTInitPatchInfo(records.data(), 0), -1);
    // zImage above the FIS directory.
    std::vector<FIS_IMAGE_DESC> swapped = records;
    swapped[1].flash_base = records[5].flash_base + kBlock;
    EXPECT_EQ(UPDTInitPatchInfo(swapped.data(), 6), -1);
    EXPECT_TRUE(velm::test::syslog_contains("flashsize == 0"));
    // A patch table entry missing from the directory.
    EXPECT_EQ(UPDTInitPatchInfo(records.data(), 5), -1);
    EXPECT_TRUE(velm::test::syslog_contains("unknown partition name [FIS Directory]"));
}

TEST(PatchLookups, NamesDevicesAndFixedPartitions) {
    std::memcpy(gPartitionDeviceTable, gDefaultPartitionDeviceTable, sizeof gDefaultPartitionDeviceTable);
    struct Case {
        const char *name;
        const char *device;
        int fixed;
    };
    const Case cases[] = {
        {"RedBoot", "/dev/mtd0", 0},       {"ZIMAGE", "/dev/mtd1", 0},        {"rd.gz", "/dev/mtd2", 0},
        {"Vendor", "/dev/mtd3", 1},        {"redboot config", "/dev/mtd4", 1}, {"FIS Directory", "/dev/mtd5", 1},
        {"initrd", nullptr, 0},
    };
    for (const Case &c : cases) {
        const char *device = SzUPDTGetDeviceByName(c.name);
        EXPECT_STREQ(device, c.device) << c.name;
        EXPECT_EQ(UPDTIsFixedPartition(c.name), c.fixed) << c.name;
    }
    EXPECT_TRUE(velm::test::syslog_contains("unknown partition name [initrd]"));

    FIS_IMAGE_DESC records[2]{};
    std::strcpy(records[0].name, "zImage");
    std::memset(records[1].name, 'x', sizeof records[1].name);  // no terminator
    EXPECT_EQ(GetIdxByName("ZImage", records, 2), 0);
    EXPECT_EQ(GetIdxByName(std::string(16, 'x').c_str(), records, 2), 1);
    EXPECT_EQ(GetIdxByName("rd.gz", records, 2), -1);
    EXPECT_EQ(GetIdxByName(nullptr, records, 2), -1);
}

TEST(PatchKeep, BalanceCountsWholeBlocks) {
    gEraseBlockSize = kBlock;
    FIS_IMAGE_DESC record{};
    record.flash_base = 0x100000;
    record.size = 4 * kBlock;
    record.data_length = kBlock + 1;
    UPDT_PATCH_ENTRY entry{"zImage", "zImage", 0, 0, 0, 0, 5, 1};
    ASSERT_EQ(UPDTKeepPartitionInfo(&entry, &record), 0);
    EXPECT_EQ(entry.start, 0x100000u);
    EXPECT_EQ(entry.datalen, kBlock + 1);
    EXPECT_EQ(entry.balance, 2);
    EXPECT_EQ(entry.delta, 0);
    EXPECT_EQ(entry.fneedupdate, 0);
}

}  // namespace
