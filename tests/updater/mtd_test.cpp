/*
 * Runs the MTD request functions against a simulated flash whose partitions appear as files under
 * /dev. A fresh sample layout is built before each test and kept in layout_ as the source of
 * expected values. Outcomes are read from return values, the system log, the partition files, the
 * FIS directory and the chip bytes behind them. Requests act on the window a partition currently
 * has, so a resize changes what a later erase or read of that device covers.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mtd/mtd-user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "devices/flash_chip.h"
#include "sandbox.h"
#include "sandbox/flash_builder.h"
#include "velm/updater/mtd.h"

namespace {

using velm::sim::FisRecord;

class MtdTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The layout is kept after the build so that tests can compare what they read back with
        // what was put on the flash.
        layout_ = velm::sim::sample_flash();
        velm::sim::build_flash(layout_);
    }
    velm::sim::FlashLayout layout_;
};

TEST_F(MtdTest, LayoutTypeIsAlwaysZero) { EXPECT_EQ(VELMMTDGetLayoutType(), 0); }

TEST_F(MtdTest, ReadsTheFisDirectoryFieldByField) {
    // Starts at -1 so that a call which leaves it unset cannot pass the size check.
    int used = -1;
    // A null buffer with size 0 only counts: the result is the number of entries and used receives
    // the bytes needed, 6 * 256 = 1536. The second call passes that figure back as its buffer
    // size.
    ASSERT_EQ(VELMMTDGetPartitionInfo("/dev/mtd5", nullptr, 0, &used), 6);
    EXPECT_EQ(used, 6 * 256);
    std::vector<FIS_IMAGE_DESC> records(6);
    ASSERT_EQ(VELMMTDGetPartitionInfo("/dev/mtd5", records.data(), used, &used), 6);
    for (size_t i = 0; i < 6; ++i) {
        const auto &part = layout_.partitions[i];
        EXPECT_STREQ(records[i].name, part.name.c_str());
        EXPECT_EQ(records[i].flash_base, part.flash_base);
        EXPECT_EQ(records[i].size, part.size);
        // The data length of the sixth and last entry is not compared.
        if (i < 5) { EXPECT_EQ(records[i].data_length, part.data.size()); }
    }
    EXPECT_EQ(records[1].flash_base, 0xF8040000u);  // big-endian on flash, host order here
}

TEST_F(MtdTest, DirectoryEdgeCases) {
    struct Case {
        std::string directory;  // bytes of /dev/mtd5; empty: the sample flash
        int cb;                 // buffer bytes, 0: count only
        int result;
        const char *message;
    };
    std::string empty_dir = velm::sim::fis_directory_bytes({}, 0x10000);
    // Four bytes are replaced by the three of "Odd", which leaves 255 bytes, one less than a
    // 256-byte record. The failure is expected with errno 0, so it does not come from a system
    // error.
    std::string unterminated(256, '\0');
    unterminated.replace(0, 4, "Odd");
    const Case cases[] = {
        {"", 6 * 256 - 1, -1, "not enough memory"},
        {empty_dir, 0, 0, nullptr},
        {unterminated, 0, -1, "failed to read from /dev/mtd5(errno = 0)"},
    };
    for (const Case &c : cases) {
        // A directory written here stays for the rest of the test, so the case that relies on the
        // sample flash has to come first.
        if (!c.directory.empty()) velm::test::write_file("/dev/mtd5", c.directory);
        std::vector<FIS_IMAGE_DESC> buf(6);
        int used = -1;
        EXPECT_EQ(VELMMTDGetPartitionInfo("/dev/mtd5", c.cb ? buf.data() : nullptr, c.cb, &used), c.result);
        if (c.result == 0) { EXPECT_EQ(used, 0); }
        if (c.message) { EXPECT_TRUE(velm::test::syslog_contains(c.message)) << c.message; }
        // 1535 bytes hold five whole records of 256, so index 4 is the last one that can be filled
        // although the call as a whole fails.
        if (c.cb) { EXPECT_STREQ(buf[4].name, "RedBoot Config"); }  // the entries that fit were copied
    }
}

TEST_F(MtdTest, ParameterAndOpenErrors) {
    FIS_IMAGE_DESC one{};
    int used = 0;
    // The device path is required, and buffer and size must agree: a null buffer with 256 bytes
    // and a real buffer with 0 bytes are both refused.
    EXPECT_EQ(VELMMTDGetPartitionInfo(nullptr, nullptr, 0, &used), -1);
    EXPECT_EQ(VELMMTDGetPartitionInfo("/dev/mtd5", nullptr, 256, &used), -1);
    EXPECT_EQ(VELMMTDGetPartitionInfo("/dev/mtd5", &one, 0, &used), -1);
    // The message is matched in two pieces, so whatever is logged between the parentheses does not
    // matter.
    EXPECT_TRUE(velm::test::syslog_contains("VELMMTDGetPartitionInfo("));
    EXPECT_TRUE(velm::test::syslog_contains("): parameter error"));
    EXPECT_EQ(VELMMTDGetPartitionInfo("/dev/mtd9", nullptr, 0, &used), -1);
    EXPECT_TRUE(velm::test::syslog_contains("fail to open mtd device, errno = 2"));
    // mtd_info_user takes 32 bytes; a stated size of 31 is one too small and must be refused.
    unsigned char info[32];
    EXPECT_EQ(VELMMTDGetDeviceInfo("/dev/mtd1", info, 31), -1);
    EXPECT_EQ(VELMMTDErasePartition("/dev/mtd9"), -1);
    EXPECT_TRUE(velm::test::syslog_contains("fail to open mtd device /dev/mtd9, errno = 2"));
}

TEST_F(MtdTest, DeviceInfoReportsTheGeometry) {
    mtd_info_user info{};
    ASSERT_EQ(VELMMTDGetDeviceInfo("/dev/mtd2", &info, sizeof info), 0);
    EXPECT_EQ(info.type, MTD_NORFLASH);
    EXPECT_EQ(info.size, 88u * 0x10000);
    EXPECT_EQ(info.erasesize, 0x10000u);
}

TEST_F(MtdTest, LockOnlyWithOneAndEraseNeedsUnlock) {
    // The sample flash starts locked: erasing fails until it is unlocked.
    EXPECT_EQ(VELMMTDErasePartition("/dev/mtd3"), -1);
    // errno 5 is EIO, which is how a locked partition shows itself to the caller.
    EXPECT_TRUE(velm::test::syslog_contains("Could not erase MTD device: /dev/mtd3, errno = 5"));
    struct Case {
        int lock;
        bool erasable;
    };
    // The order matters: 0 lifts the initial lock, 1 sets it again, and 2 must then lift it, which
    // shows that values other than 1 do not simply leave the lock alone.
    for (Case c : {Case{0, true}, Case{1, false}, Case{2, true}}) {
        ASSERT_EQ(VELMMTDILock("/dev/mtd3", c.lock), 0);
        EXPECT_EQ(VELMMTDErasePartition("/dev/mtd3") == 0, c.erasable) << c.lock;
    }
    ASSERT_EQ(VELMMTDUnlock("/dev/mtd3"), 0);
    ASSERT_EQ(VELMMTDErasePartition("/dev/mtd3"), 0);
    EXPECT_EQ(velm::test::read_file("/dev/mtd3"), std::string(0x10000, '\xFF'));
}

TEST_F(MtdTest, ResizeChangesGeometryNotContents) {
    // Moves the start up by two blocks and keeps the end: 0xF8240000 + 88 blocks and 0xF8260000 +
    // 86 blocks both end at 0xF87C0000.
    ASSERT_EQ(VELMMTDModifyPartitionSize("/dev/mtd2", 0xF8260000, 86 * 0x10000), 0);
    mtd_info_user info{};
    ASSERT_EQ(VELMMTDGetDeviceInfo("/dev/mtd2", &info, sizeof info), 0);
    EXPECT_EQ(info.size, 86u * 0x10000);
    // 0x1234 is not a multiple of the 0x10000 erase block, so the request fails with errno 22,
    // EINVAL.
    EXPECT_EQ(VELMMTDModifyPartitionSize("/dev/mtd2", 0xF8260000, 0x1234), -1);
    EXPECT_TRUE(velm::test::syslog_contains("Failed to set the mtd info of /dev/mtd2 by ioctl, errno = 22"));
}

// The partitions are windows on one chip: zImage grown by two blocks covers
// the first two blocks of rd.gz as it still lies, so erasing zImage erases
// them, and what a program writes to zImage's file shows through rd.gz's.
TEST_F(MtdTest, GrownPartitionOverlapsItsNeighboursOldBlocks) {
    constexpr uint32_t kBlock = 0x10000;
    // Taken before the resize and the erase, as the reference for which blocks changed and which
    // did not.
    const std::string rd = velm::test::read_file("/dev/mtd2");
    ASSERT_EQ(VELMMTDModifyPartitionSize("/dev/mtd1", 0xF8040000, 34 * kBlock), 0);
    const std::string grown = velm::test::read_file("/dev/mtd1");
    ASSERT_EQ(grown.size(), 34 * kBlock);
    EXPECT_TRUE(grown.substr(32 * kBlock) == rd.substr(0, 2 * kBlock));

    ASSERT_EQ(VELMMTDUnlock("/dev/mtd1"), 0);
    ASSERT_EQ(VELMMTDErasePartition("/dev/mtd1"), 0);
    std::string after = velm::test::read_file("/dev/mtd2");
    EXPECT_TRUE(after.substr(0, 2 * kBlock) == std::string(2 * kBlock, '\xFF'));
    EXPECT_TRUE(after.substr(2 * kBlock) == rd.substr(2 * kBlock)) << "the erase went past zImage";

    // As dd would write it, behind the simulator's back.
    const std::string image = velm::sim::image_bytes("written", 34 * kBlock);
    velm::test::write_file("/dev/mtd1", image);
    mtd_info_user info{};
    // The geometry itself is not checked here. The request makes the simulator take in the write
    // to zImage's file, and without it rd.gz's file could still show the old blocks.
    ASSERT_EQ(VELMMTDGetDeviceInfo("/dev/mtd2", &info, sizeof info), 0);
    after = velm::test::read_file("/dev/mtd2");
    EXPECT_TRUE(after.substr(0, 2 * kBlock) == image.substr(32 * kBlock));
    const std::string chip = velm::sim::flash_chip();
    // 0x40000 is zImage's offset in the chip: 0xF8040000 less the base 0xF8000000.
    EXPECT_TRUE(chip.substr(0x40000, 34 * kBlock) == image);
}

// A program's write into a view, in place and at once after the
// simulator's own write to it (the same clock tick, the same length), still
// reaches the chip at the next request.
TEST_F(MtdTest, AnInPlaceWriteRightAfterTheSimulatorsIsTakenIn) {
    // Turns the partition's flash address into an offset in the chip, then adds the 100 bytes at
    // which the loop writes.
    const size_t at = layout_.partitions[3].flash_base - velm::platform::sim::chip_base() + 100;
    ASSERT_EQ(VELMMTDUnlock("/dev/mtd3"), 0);
    // Twenty rounds give a timing-dependent miss several chances to appear, and a new letter in
    // each round keeps an old byte from passing for the new one.
    for (char byte = 'a'; byte < 'a' + 20; ++byte) {
        ASSERT_EQ(VELMMTDErasePartition("/dev/mtd3"), 0);
        const int fd = open("/dev/mtd3", O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, &byte, 1, 100), 1);
        close(fd);
        mtd_info_user info{};
        ASSERT_EQ(VELMMTDGetDeviceInfo("/dev/mtd3", &info, sizeof info), 0);
        ASSERT_EQ(velm::platform::sim::chip_bytes()[at], byte);
    }
}

// A process keeps the partitions it has read until one changes: a window
// another process moved is what its next request acts on.
TEST_F(MtdTest, APartitionResizedByAnotherProcessIsSeen) {
    constexpr uint32_t kBlock = 0x10000;
    ASSERT_EQ(VELMMTDUnlock("/dev/mtd1"), 0);  // the partitions are now known here
    const pid_t child = fork();
    // The child reports through its exit status, because a failed assertion there would not reach
    // the parent. _exit also keeps it from running the parent's exit handlers and test teardown.
    if (child == 0) _exit(VELMMTDModifyPartitionSize("/dev/mtd1", 0xF8040000, 34 * kBlock) == 0 ? 0 : 1);
    int status = 0;
    // Waiting first guarantees that the resize is complete before the parent erases.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(VELMMTDErasePartition("/dev/mtd1"), 0);
    EXPECT_TRUE(velm::test::read_file("/dev/mtd2").substr(0, 2 * kBlock) == std::string(2 * kBlock, '\xFF'))
        << "the erase covered the old window only";
}

TEST_F(MtdTest, FisEntryRequestRewritesTheNamedEntry) {
    // The entry is found by its name; flash base, size and data length are then replaced together.
    VELM_MTD_FIS_ENTRY entry{"rd.gz", 0xF8260000, 86 * 0x10000, 0x123456};
    ASSERT_EQ(VELMMTDModifyFISEntry("/dev/mtd5", &entry), 0);
    auto records = velm::sim::read_fis_directory();
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[2], (FisRecord{"rd.gz", 0xF8260000, 86 * 0x10000, 0x123456}));
    EXPECT_EQ(records[1].flash_base, 0xF8040000u);  // the others are untouched

    // A name that is not in the directory is an error and does not add an entry.
    VELM_MTD_FIS_ENTRY unknown{"initrd", 0, 0x10000, 1};
    EXPECT_EQ(VELMMTDModifyFISEntry("/dev/mtd5", &unknown), -1);
    EXPECT_TRUE(velm::test::syslog_contains("VELMMTDModifyFISEntry: Failed to set the mtd info of /dev/mtd5"));
}

TEST_F(MtdTest, InjectedFaultsFailTheRequest) {
    // The count of 1 limits the fault to a single request, so the second unlock can show that
    // nothing stays broken.
    velm::test::inject_fault("unlock", "/dev/mtd1", 1, EIO);
    EXPECT_EQ(VELMMTDUnlock("/dev/mtd1"), -1);
    EXPECT_TRUE(velm::test::syslog_contains("Could not lock/unlock MTD device: /dev/mtd1, errno = 5"));
    EXPECT_EQ(VELMMTDUnlock("/dev/mtd1"), 0);  // only the first try failed
}

}  // namespace
