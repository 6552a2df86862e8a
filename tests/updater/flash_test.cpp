/*
 * Runs the update's flash steps one by one on a simulated chip and checks what each outcome leaves
 * in the partitions, the FIS directory, the progress file and the syslog. The FlashTest fixture
 * records the old flash and directory, then plans the package into records. update() goes on from
 * that plan through backup and write, with a roll-back when the write fails, and injected faults
 * choose the path. Tests that change the flash or the package directory must plan again before
 * they update. The other suites call UPDTExecute and the copy and verify functions without a plan.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "flash_fixture.h"
#include "velm/updater/status.h"

namespace {

using velm::sim::FisRecord;
using velm::test::kBlock;

// Only the result 0 means success: another exit code, death by a signal and a null command are all
// reported as -1.
TEST(UPDTExecute, OnlyAZeroExitSucceeds) {
    struct Case {
        const char *command;
        int result;
        const char *message;
    };
    // The shell in the third row kills itself, so there is no exit code to log and ret is -1. A
    // null message means that the row has no log line of its own to check.
    const Case cases[] = {
        {"exit 0", 0, nullptr},
        {"exit 3", -1, "updater_lib:"},
        {"kill -9 $$", -1, "failed to execute cmd=[kill -9 $$], ret = -1"},
        {nullptr, -1, nullptr},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(UPDTExecute(c.command), c.result) << (c.command ? c.command : "null");
        if (c.message) { EXPECT_TRUE(velm::test::syslog_contains(c.message)) << c.message; }
    }
    EXPECT_TRUE(velm::test::syslog_contains("UPDTExecute("));
    // The caller sees only -1, so the real exit code 3 can be found only in the log.
    EXPECT_TRUE(velm::test::syslog_contains("failed to execute cmd=[exit 3], ret = 3"));
}

// Index i means the same partition in old_flash_, old_fis_ and /dev/mtd<i>: 1 is zImage, 2 is
// rd.gz, 3 is vendor.
class FlashTest : public ::testing::Test, public velm::test::FlashFixture {
protected:
    // A package whose zImage needs two more blocks, taken from rd.gz.
    void SetUp() override {
        // Both copies are taken before any step can write, as they are the reference for every
        // later comparison with the old state.
        old_flash_ = snapshot();
        old_fis_ = velm::sim::read_fis_directory();
        ASSERT_EQ(UPDTInitPatchInfo(records.data(), 6), 0);
    }

    // The road of the ordinary update: backup, write, roll-back on failure.
    // A transient fault of the write phase may be cleared before the roll-back.
    int update(bool clear_faults_before_rollback = false) {
        // 15 and 20 are also what the whole updater returns for these failures. A failed backup
        // returns before anything is written, so no roll-back is run.
        if (UPDTBackupOldPartition(records.data(), 6) < 0) return 15;
        if (UPDTDoPatch(records.data(), 6) < 0) {
            // A fault set for every try would otherwise hit the roll-back too, since that has to
            // write the same devices.
            if (clear_faults_before_rollback) velm::test::clear_faults();
            rolled_back_ = UPDTRollBack(records.data(), 6);
            return 20;
        }
        return 0;
    }

    void expect_new_flash() { velm::test::expect_new_flash(package_, old_flash_, old_fis_); }

    std::vector<std::string> old_flash_;
    std::vector<FisRecord> old_fis_;
    velm::test::ResizePackage package_;
    // Starts at 1, which is neither success (0) nor failure (-1), so a check for 0 cannot pass
    // unless a roll-back has run.
    int rolled_back_ = 1;
};

TEST_F(FlashTest, UpdateResizesWritesAndRecordsTheImages) {
    ASSERT_EQ(update(), 0);
    expect_new_flash();
    // The backup holds every partition as it was.
    for (int i = 0; i < 6; ++i) {
        // The file name comes from the old directory's partition name, spaces included, as in
        // "mtd_RedBoot Config".
        std::string backup = std::string(velm::test::kPackageDir) + "/@backup/mtd_" + old_fis_[i].name;
        EXPECT_EQ(velm::test::read_file(backup), old_flash_[i]) << backup;
    }
    EXPECT_EQ(velm::test::read_file(UPDT_PROGRESS_FILE).substr(0, 6), "P:100:");
    EXPECT_TRUE(velm::test::syslog_contains("UPDTDoPatch(") && velm::test::syslog_contains("NEED RESIZE THE PARTITION"));
    EXPECT_TRUE(velm::test::syslog_contains("UPDTDoPatch: skip updating [vendor]"));
    EXPECT_TRUE(velm::test::syslog_contains("UPDTDoPatch: Finish updating [rd.gz]"));
}

TEST_F(FlashTest, PackageDirectoryWithShellTextIsOnlyAPath) {
    // A package directory from the command line that the shell would split.
    std::string dir = "/volume1/@up; touch /tmp/owned #";
    velm::test::make_dir(dir);
    // SetUp has already planned from the former directory, so the new path and its images must be
    // in place before the plan is made again.
    std::strcpy(gszUpdaterDir, dir.c_str());
    velm::test::write_file(dir + "/zImage", package_.zimage);
    velm::test::write_file(dir + "/rd.bin", package_.rd);
    ASSERT_EQ(UPDTInitPatchInfo(records.data(), 6), 0);
    ASSERT_EQ(update(), 0);
    // If the path reached a shell unquoted, the semicolon would end the command, touch would
    // create this file and the # would hide the rest.
    EXPECT_FALSE(velm::test::exists("/tmp/owned"));
    EXPECT_TRUE(velm::test::exists(dir + "/@backup/mtd_RedBoot Config"));
    expect_new_flash();
}

// One failure point of the flash fault matrix.
struct Fault {
    const char *request;
    const char *device;
    int nth;  // 0: every try
    bool absorbed;  // the three tries get past it
};

// A fault that the retries absorb must end in the complete new flash, any other in the complete
// old one; no mixture is accepted.
TEST_F(FlashTest, FaultMatrixEndsWithNewImagesOrTheOldFlash) {
    // The first six rows fail one request and a later try succeeds. The next seven fail every try.
    // A resize or fis request gets no second chance, so a single failure there already ends the
    // patch.
    const Fault faults[] = {
        {"unlock", "/dev/mtd1", 1, true},  {"erase", "/dev/mtd1", 1, true},   {"write", "/dev/mtd1", 2, true},
        {"read", "/dev/mtd2", 1, true},    {"erase", "/dev/mtd2", 2, true},   {"write", "/dev/mtd2", 1, true},
        {"unlock", "/dev/mtd1", 0, false}, {"erase", "/dev/mtd1", 0, false},  {"write", "/dev/mtd1", 0, false},
        {"read", "/dev/mtd1", 0, false},   {"erase", "/dev/mtd2", 0, false},  {"write", "/dev/mtd2", 0, false},
        {"read", "/dev/mtd2", 0, false},   {"resize", "/dev/mtd1", 1, false}, {"resize", "/dev/mtd2", 1, false},
        {"fis", "/dev/mtd5", 1, false},    {"fis", "/dev/mtd5", 2, false},
    };
    int index = 0;
    for (const Fault &f : faults) {
        SCOPED_TRACE(std::string(f.request) + " " + f.device + " try " + std::to_string(f.nth));
        // A fresh appliance per case: flash, plan, counters.
        velm::sim::build_flash(layout);
        // The counts behind nth must start afresh, or requests made by the previous case would
        // shift which one fails.
        velm::test::clear_faults();
        ASSERT_EQ(UPDTInitPatchInfo(records.data(), 6), 0);
        velm::test::inject_fault(f.request, f.device, f.nth, EIO);
        int result = update(true);
        if (f.absorbed) {
            EXPECT_EQ(result, 0);
            expect_new_flash();
        } else {
            EXPECT_EQ(result, 20);
            EXPECT_EQ(rolled_back_, 0);
            EXPECT_TRUE(snapshot() == old_flash_) << "the flash differs from the old one";
            EXPECT_EQ(velm::sim::read_fis_directory(), old_fis_);
        }
        ++index;
    }
    // Guards against a shortened table: 17 is the number of rows above, so adding a fault means
    // raising it.
    EXPECT_EQ(index, 17);
}

TEST_F(FlashTest, FailedBackupOfAnyPartitionLeavesTheFlashAlone) {
    for (int failing = 0; failing < 6; ++failing) {
        SCOPED_TRACE(failing);
        velm::test::fail_dd_reading("/dev/mtd" + std::to_string(failing));
        // Emptied so that the progress left by the previous case cannot satisfy the check below.
        velm::test::write_file(UPDT_PROGRESS_FILE, "");
        EXPECT_EQ(update(), 15);
        EXPECT_TRUE(snapshot() == old_flash_);
        if (failing > 0) {
            // Each partition saved moves the progress by 5, starting at 30. With failing = 3,
            // partitions 0 to 2 are saved and the last record is 30 + 5 * 2, "P:40:". With failing
            // = 0 none is saved, so there is no value to check.
            std::string last = "P:" + std::to_string(30 + 5 * (failing - 1)) + ":";
            EXPECT_EQ(velm::test::read_file(UPDT_PROGRESS_FILE).substr(0, last.size()), last);
        }
    }
    EXPECT_TRUE(velm::test::syslog_contains("failed to execute cmd=[/bin/dd if=/dev/mtd5"));
}

TEST_F(FlashTest, WriteThatFailsTwiceSucceedsOnTheThirdTry) {
    // The first write fails and ends try 0; the next write request is then the first of try 1, and
    // it fails too. Try 2 meets no fault.
    velm::test::inject_fault("write", "/dev/mtd1", 1, EIO);
    velm::test::inject_fault("write", "/dev/mtd1", 2, EIO);
    ASSERT_EQ(update(), 0);
    expect_new_flash();
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string tries = "[" + std::to_string(attempt) + "/3]";
        EXPECT_TRUE(velm::test::syslog_contains("(UPDTDoPatch) Try to Erase MTD Partition(/dev/mtd1), " + tries));
    }
    // A try whose write failed must start over with the erase and not go on to verify.
    EXPECT_FALSE(velm::test::syslog_contains("Try to Verify MTD Partition(/dev/mtd1), [0/3]"));
    EXPECT_TRUE(velm::test::syslog_contains("write file [/dev/mtd1] error: (5)"));
}

// Calls the steps directly instead of update(), so that no roll-back follows and the progress file
// still shows where the patch stopped.
TEST_F(FlashTest, ThreeFailedTriesEndThePatch) {
    velm::test::inject_fault("erase", "/dev/mtd2", 0, EIO);
    EXPECT_EQ(UPDTBackupOldPartition(records.data(), 6), 0);
    EXPECT_EQ(UPDTDoPatch(records.data(), 6), -1);
    EXPECT_TRUE(velm::test::syslog_contains("(UPDTDoPatch) Try to Update [/dev/mtd2] 3 counts failed ..."));
    // Not at the end: the progress stays below 100.
    std::string progress = velm::test::read_file(UPDT_PROGRESS_FILE);
    EXPECT_EQ(progress.substr(0, 2), "P:");
    // stoi stops at the colon after the number, so a record "P:75:" gives 75.
    int value = std::stoi(progress.substr(2));
    EXPECT_GE(value, 60);
    EXPECT_LT(value, 100);
}

TEST_F(FlashTest, RollBackRestoresEveryPartitionItCan) {
    ASSERT_EQ(update(), 0);
    // Set only after the update has succeeded, so the fault hits the roll-back alone and the flash
    // holds the new images when it begins.
    velm::test::inject_fault("resize", "/dev/mtd1", 0, EIO);
    EXPECT_EQ(UPDTRollBack(records.data(), 6), -1);
    EXPECT_TRUE(velm::test::syslog_contains("UPDTRollBack: VELMMTDModifyPartitionSize() fail"));
    // rd.gz after the failed zImage is restored all the same.
    EXPECT_EQ(velm::test::read_file("/dev/mtd2"), old_flash_[2]);
    EXPECT_EQ(velm::sim::read_fis_directory()[2], old_fis_[2]);
}

TEST_F(FlashTest, BackupFailsForADirectoryEntryWithoutDevice) {
    // A copy is changed, so records still holds the valid plan for the calls with a count of 0
    // below.
    std::vector<FIS_IMAGE_DESC> extra = records;
    std::strcpy(extra[3].name, "initrd");
    EXPECT_EQ(UPDTBackupOldPartition(extra.data(), 6), -1);
    EXPECT_TRUE(velm::test::syslog_contains("fail to get device path"));
    EXPECT_EQ(UPDTBackupOldPartition(records.data(), 0), -1);
    EXPECT_EQ(UPDTRollBack(records.data(), 0), -1);
}

// A difference anywhere in a compared block fails the verification: at its
// first and last byte, on both sides of a 4 KiB boundary, and in the last,
// shorter block of the image.
TEST(FlashCopyVerify, ADifferenceAnywhereInABlockFails) {
    const std::string image = velm::sim::image_bytes("image", 20000);
    velm::test::write_file("/tmp/image", image);
    struct Case {
        size_t offset;
        const char *block;  // the offset of the block reported
    };
    // With 8192-byte blocks, 20000 bytes make blocks at 0, 8192 and 16384, the last one 3616 bytes
    // long. The final byte, 19999, therefore belongs to the block at 16384.
    for (Case c : {Case{0, "0x0"}, Case{4095, "0x0"}, Case{4096, "0x0"}, Case{8191, "0x0"},
                   Case{image.size() - 1, "0x16384"}}) {
        SCOPED_TRACE(c.offset);
        std::string device = image;
        // Flipping one bit makes the byte differ whatever value the image has there.
        device[c.offset] = static_cast<char>(device[c.offset] ^ 0x40);
        velm::test::write_file("/dev/mtd1", device);
        EXPECT_EQ(UPDTVerifyFile("/tmp/image", "/dev/mtd1", 20000, 8192), -1);
        EXPECT_TRUE(velm::test::syslog_contains(std::string("compare file [/tmp/image] vs [/dev/mtd1] error at offset ") +
                                                c.block));
    }
    velm::test::write_file("/dev/mtd1", image);
    EXPECT_EQ(UPDTVerifyFile("/tmp/image", "/dev/mtd1", 20000, 8192), 0);
}

// The partition ends where its window does: a device that takes only part
// of the last block has failed the copy, whatever it took.
TEST_F(FlashTest, CopyFailsWhenTheDeviceTakesOnlyPartOfABlock) {
    struct Case {
        size_t length;  // of the image, written in 10000-byte blocks to the 64 KiB vendor partition
        int result;
    };
    // 65536 bytes are six blocks of 10000 and one of 5536, which ends exactly at the partition's
    // end. With 70000 the seventh block is a full 10000 bytes, but only 5536 still fit.
    for (Case c : {Case{kBlock, 0}, Case{70000, -1}}) {
        SCOPED_TRACE(c.length);
        velm::test::write_file("/tmp/image", velm::sim::image_bytes("vendor", c.length));
        EXPECT_EQ(UPDTCopyFile("/tmp/image", "/dev/mtd3", static_cast<int64_t>(c.length), 10000), c.result);
    }
    EXPECT_TRUE(velm::test::syslog_contains("(UPDTCopyFile) write file [/dev/mtd3] error: (5)"));
    // What fit is on the chip; the neighbour is untouched.
    EXPECT_EQ(velm::test::read_file("/dev/mtd3"), velm::sim::image_bytes("vendor", 70000).substr(0, kBlock));
    EXPECT_EQ(velm::test::read_file("/dev/mtd4"), old_flash_[4]);
}

TEST(FlashCopyVerify, ShortImagesAndDifferences) {
    std::string image = velm::sim::image_bytes("image", 20000);
    velm::test::write_file("/tmp/image", image);
    // The device is larger than the image, so verification must compare only the given length and
    // ignore the 0xFF bytes behind it.
    velm::test::write_file("/dev/mtd1", std::string(0x10000, '\xFF'));
    gTotalPatchBytes = 0;  // nothing planned: progress must not divide by zero
    // A length beyond the file is logged and left to the verification.
    EXPECT_EQ(UPDTCopyFile("/tmp/image", "/dev/mtd1", 30000, 16384), 0);
    EXPECT_TRUE(velm::test::syslog_contains("read file [/tmp/image] only 20000 bytes, 30000 bytes needed"));
    EXPECT_EQ(UPDTVerifyFile("/tmp/image", "/dev/mtd1", 20000, 8192), 0);

    std::string changed = image;
    // Here the file side is changed and the device keeps the good image. Byte 9000 lies between
    // 8192 and 16383, so the block at 8192 is reported.
    changed[9000] ^= 1;  // in the second 8192-byte block
    velm::test::write_file("/tmp/changed", changed);
    EXPECT_EQ(UPDTVerifyFile("/tmp/changed", "/dev/mtd1", 20000, 8192), -1);
    EXPECT_TRUE(velm::test::syslog_contains("compare file [/tmp/changed] vs [/dev/mtd1] error at offset 0x8192"));

    struct Bad {
        const char *file;
        const char *device;
        int64_t length;
        int block;
    };
    // Each row has exactly one bad argument: a null file, a null device, a zero length or a zero
    // block size. Both functions must refuse each.
    for (Bad b : {Bad{nullptr, "/dev/mtd1", 1, 1}, Bad{"/tmp/image", nullptr, 1, 1}, Bad{"/tmp/image", "/dev/mtd1", 0, 1},
                  Bad{"/tmp/image", "/dev/mtd1", 1, 0}}) {
        EXPECT_EQ(UPDTCopyFile(b.file, b.device, b.length, b.block), -1);
        EXPECT_EQ(UPDTVerifyFile(b.file, b.device, b.length, b.block), -1);
    }
    EXPECT_EQ(UPDTCopyFile("/tmp/absent", "/dev/mtd1", 1, 16384), -1);
    EXPECT_TRUE(velm::test::syslog_contains("(UPDTCopyFile) open [/tmp/absent] error: (2)"));
}

}  // namespace
