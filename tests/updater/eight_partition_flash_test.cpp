/*
 * Tests how the updater reads, plans, writes and restores a simulated flash of eight partitions
 * with 16 KB blocks. The calls build on each other: the layout is read into the fixture's records,
 * the plan compares it with the images in the package folder, and the patch then writes in place
 * or re-partitions. Tests that re-partition or roll back also make a backup first, because the
 * format erases the old contents. Results are checked against the flash itself, the global patch
 * table, the syslog and the progress record.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "flash_fixture.h"
#include "platform/platform.h"
#include "velm/updater/status.h"

namespace {

using velm::test::FlashFixture;
using velm::test::kPackageDir;

class EightPartitionFlash : public ::testing::Test, public velm::test::EightPartitionFixture {
protected:
    // Strips the blanks that pad the record. For a record of blanks only, the search gives npos,
    // npos + 1 wraps to 0 and the result is empty.
    static std::string progress() {
        std::string record = velm::test::read_file(UPDT_PROGRESS_FILE);
        return record.erase(record.find_last_not_of(' ') + 1);
    }
    // The first bytes of a partition (dd leaves a simulated partition as
    // long as what it wrote).
    static std::string head(int part, size_t length) {
        return velm::test::read_file("/dev/mtd" + std::to_string(part)).substr(0, length);
    }
    // The layout must be read first, since the plan works on the records it fills. Both steps
    // report -1, so a test that expects a failure also checks the log to tell which one refused.
    int plan() {
        if (UPDTMSysGetPartitionInfo(records.data(), 8) != 8) return -1;
        return UPDTMSysInitPatchInfo(records.data(), 8);
    }
};

TEST_F(EightPartitionFlash, ReadsTheLayoutFromTheFlash) {
    ASSERT_EQ(UPDTMSysGetPartitionInfo(records.data(), 8), 8);
    uint32_t start = 0;
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(records[i].name, gPatchTable[i].name);
        // Partitions lie back to back, so each base is the sum of the sizes before it: with 16 and
        // 128 blocks in front, the third starts at block 144.
        EXPECT_EQ(records[i].flash_base, start);
        EXPECT_EQ(records[i].size, layout.partitions[i].size);
        EXPECT_EQ(records[i].data_length, records[i].size);
        start += records[i].size;
    }
    EXPECT_EQ(start, UPDT_MSYS_FLASH_UNITS * kMsysBlock);
}

TEST_F(EightPartitionFlash, BadArgumentsAndDriverFailures) {
    // A valid set of sizes, 967 blocks in total, so that each format call below has just one thing
    // wrong with it.
    const uint32_t blocks[8] = {16, 128, 512, 4, 1, 1, 64, 241};
    EXPECT_EQ(UPDTMSysGetPartitionInfo(records.data(), 7), -1);
    EXPECT_EQ(UPDTMSysGetPartitionInfo(nullptr, 8), -1);
    EXPECT_EQ(UPDTMSysFormat(blocks, 7), -1);
    EXPECT_EQ(UPDTMSysFormat(nullptr, 8), -1);
    EXPECT_EQ(UPDTMSysDoPatch(records.data(), 7), -1);
    EXPECT_EQ(UPDTMSysRollBack(nullptr, 8), -1);
    gPatchCount = UPDT_DEFAULT_PATCH_COUNT;  // the tables of the six-partition flash
    EXPECT_EQ(UPDTMSysGetPartitionInfo(records.data(), 8), -1);
    EXPECT_EQ(UPDTMSysInitPatchInfo(records.data(), 8), -1);
    EXPECT_TRUE(velm::test::syslog_contains("UPDTMSysInitPatchInfo("));
    // With the count still at six, the next read would fail on that alone and say nothing about
    // the injected driver error.
    gPatchCount = UPDT_MSYS_PARTITION_COUNT;

    const auto before = snapshot();
    velm::test::inject_fault("getparts", "/dev/mtd0", 1, EIO);
    EXPECT_EQ(UPDTMSysGetPartitionInfo(records.data(), 8), -1);
    velm::test::inject_fault("format", "/dev/mtd0", 1, EIO);
    EXPECT_EQ(UPDTMSysFormat(blocks, 8), -1);
    EXPECT_TRUE(snapshot() == before) << "a refused format changed the flash";
}

TEST_F(EightPartitionFlash, PlansByPositionWithSixteenKilobyteBlocks) {
    FlashFixture::put_image("zImage", 130 * kMsysBlock - 1);  // two blocks more than its partition
    FlashFixture::put_image("rd.bin", 500 * kMsysBlock);      // twelve to spare
    ASSERT_EQ(plan(), 0);
    EXPECT_TRUE(velm::test::syslog_contains("Available flash units = 967 blocks, eraseblock = 16384 bytes"));
    EXPECT_EQ(gEraseBlockSize, kMsysBlock);
    struct Expect {
        int balance;
        int fneedupdate;
    };
    // The balance is the partition's blocks minus the image's, rounded up: 130 blocks less one
    // byte still takes 130, so 128 - 130 = -2, and 512 - 500 = 12. Partitions without an image
    // stay at 0 and need no update.
    const Expect expected[8] = {{0, 0}, {-2, 1}, {12, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(gPatchTable[i].balance, expected[i].balance) << i;
        EXPECT_EQ(gPatchTable[i].fneedupdate, expected[i].fneedupdate) << i;
        EXPECT_EQ(gPatchTable[i].start, records[i].flash_base) << i;
    }

    FlashFixture::put_image("rd.bin", 840 * kMsysBlock);  // with the zImage beyond 967 blocks
    EXPECT_EQ(plan(), -1);
    // The reported total is that of the two images alone, 130 + 840 = 970; the partitions without
    // an image are not part of it.
    EXPECT_TRUE(velm::test::syslog_contains("the binary size exceeds flash size limit(total = 970 blocks)"));
}

TEST_F(EightPartitionFlash, ImagesThatFitAreWrittenInPlace) {
    // Three bytes past 100 blocks make a partial last block, 101 in all, which still fits the
    // partition's 128.
    const std::string zimage = FlashFixture::put_image("zImage", 100 * kMsysBlock + 3);
    const auto before = snapshot();
    ASSERT_EQ(plan(), 0);
    ASSERT_EQ(UPDTMSysDoPatch(records.data(), 8), 0);
    EXPECT_EQ(velm::test::read_file("/dev/mtd1"), zimage);
    for (int i : {0, 2, 3, 4, 5, 6, 7})
        EXPECT_EQ(velm::test::read_file("/dev/mtd" + std::to_string(i)), before[i]) << i;
    EXPECT_EQ(sizes_in_blocks(), (std::vector<uint32_t>{16, 128, 512, 4, 1, 1, 64, 241}));
    EXPECT_FALSE(velm::test::syslog_contains("NEED RE-PARTITION!!"));
    EXPECT_TRUE(
        velm::test::syslog_contains("command=[/bin/dd if=\"/volume1/@upgrade/zImage\" of=\"/dev/mtd1\" bs=16384]"));
    // A write in place leaves the record at 70; only the re-partition in the next test takes it to
    // 100.
    EXPECT_EQ(progress(), "P:70:");
}

TEST_F(EightPartitionFlash, ImageThatDoesNotFitRepartitionsAndRewritesEveryPartition) {
    const auto before = snapshot();
    ASSERT_EQ(UPDTMSysGetPartitionInfo(records.data(), 8), 8);
    // The backup has to be taken while the old layout and contents are still there, as six
    // partitions have no new image and can only come back from it.
    ASSERT_EQ(UPDTBackupOldPartition(records.data(), 8), 0);  // the shared backup folder
    const std::string zimage = FlashFixture::put_image("zImage", 130 * kMsysBlock - 1);
    const std::string rd = FlashFixture::put_image("rd.bin", 500 * kMsysBlock);
    ASSERT_EQ(UPDTMSysInitPatchInfo(records.data(), 8), 0);
    ASSERT_EQ(UPDTMSysDoPatch(records.data(), 8), 0);
    EXPECT_TRUE(velm::test::syslog_contains("NEED RE-PARTITION!!"));
    // The two blocks zImage lacks come out of the spare room of rd.bin's partition, 512 - 2 = 510.
    // As 16 + 130 + 510 equals 16 + 128 + 512, the later partitions keep their start.
    EXPECT_EQ(sizes_in_blocks(), (std::vector<uint32_t>{16, 130, 510, 4, 1, 1, 64, 241}));
    EXPECT_EQ(head(1, zimage.size()), zimage);
    EXPECT_EQ(head(2, rd.size()), rd);
    // The format erased everything; the rest came back from the backup.
    for (int i : {0, 3, 4, 5, 6, 7}) EXPECT_EQ(velm::test::read_file("/dev/mtd" + std::to_string(i)), before[i]) << i;
    EXPECT_EQ(progress(), "P:100:");
}

TEST_F(EightPartitionFlash, RepartitionNeedsSomethingToRewriteEachPartitionFrom) {
    struct Case {
        const char *name;
        bool group_update;
        const char *missing;  // reported as absent
    } cases[] = {
        {"group update without every image", true, "/volume1/@upgrade/RedBoot.msys"},
        {"backup without one partition", false, "/volume1/@upgrade/config"},
    };
    ASSERT_EQ(UPDTMSysGetPartitionInfo(records.data(), 8), 8);
    ASSERT_EQ(UPDTBackupOldPartition(records.data(), 8), 0);
    // Leaves the backup complete but for one partition, which is what the second case needs. The
    // first case fails despite the backup, because a group update must bring every image itself.
    velm::test::remove_path(std::string(kPackageDir) + "/@backup/mtd_config");
    FlashFixture::put_image("zImage", 130 * kMsysBlock);
    FlashFixture::put_image("rd.bin", 500 * kMsysBlock);
    // One snapshot serves both cases, since neither may change the flash.
    const auto before = snapshot();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gIsGroupUpdate = c.group_update;
        ASSERT_EQ(UPDTMSysInitPatchInfo(records.data(), 8), 0);
        EXPECT_EQ(UPDTMSysDoPatch(records.data(), 8), -1);
        // The log keeps the messages of the earlier case, but the two paths differ, so a match
        // cannot come from the wrong case.
        EXPECT_TRUE(velm::test::syslog_contains(std::string("failed to update. [") + c.missing + "] does not exist"));
        EXPECT_TRUE(snapshot() == before) << "the flash was formatted";
        EXPECT_EQ(sizes_in_blocks(), (std::vector<uint32_t>{16, 128, 512, 4, 1, 1, 64, 241}));
    }
    gIsGroupUpdate = 0;
}

TEST_F(EightPartitionFlash, RollBackRestoresTheRecordedLayoutAndEveryPartition) {
    struct Case {
        const char *name;
        // Decides the path taken: 100 blocks fit the partition's 128 and are written in place, 130
        // force a re-partition.
        uint32_t zimage_blocks;
        const char *fault;         // a driver request that fails once, or null
        const char *failing_copy;  // the image whose dd fails, or null
    } cases[] = {
        {"write in place fails", 100, nullptr, "/volume1/@upgrade/rd.bin"},
        {"write after a re-partition fails", 130, nullptr, "/volume1/@upgrade/rd.bin"},
        {"layout after the format refused", 130, "partition", nullptr},
    };
    const auto before = snapshot();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        velm::sim::build_flash(layout);
        // Tries are counted across calls, so the count is dropped for "the first try" to mean the
        // first one of this case.
        velm::test::remove_path(std::string(velm::platform::kControlDir) + "/tries");
        ASSERT_EQ(UPDTMSysGetPartitionInfo(records.data(), 8), 8);
        // Gives the rollback its source; it must come before the patch, which may format the
        // flash.
        ASSERT_EQ(UPDTBackupOldPartition(records.data(), 8), 0);
        FlashFixture::put_image("zImage", c.zimage_blocks * kMsysBlock);
        FlashFixture::put_image("rd.bin", 500 * kMsysBlock);
        if (c.fault) velm::test::inject_fault(c.fault, "/dev/mtd0", 1, EIO);
        if (c.failing_copy) velm::test::fail_dd_reading(c.failing_copy);
        ASSERT_EQ(UPDTMSysInitPatchInfo(records.data(), 8), 0);
        EXPECT_EQ(UPDTMSysDoPatch(records.data(), 8), -1);
        // The real dd returns and the fault is dropped before the rollback, so that it is tested
        // on a working system and the next case starts without the failure.
        if (c.failing_copy) velm::test::write_file("/usr/bin/dd", velm::test::read_file("/usr/bin/dd.real"), 0755);
        velm::test::remove_path(std::string(velm::platform::kControlDir) + "/faults");

        EXPECT_EQ(UPDTMSysRollBack(records.data(), 8), 0);
        // The comparison covers every partition, so a rollback that restored only the one whose
        // write failed would not pass after a format.
        EXPECT_TRUE(snapshot() == before) << "the flash differs from the old one";
        EXPECT_EQ(sizes_in_blocks(), (std::vector<uint32_t>{16, 128, 512, 4, 1, 1, 64, 241}));
        EXPECT_EQ(progress(), "P:100:");
    }
}

}  // namespace
