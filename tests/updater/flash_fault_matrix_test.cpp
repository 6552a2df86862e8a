// The ordinary update with -r on the sample appliance, failing once per point
// of the flash road: every failure ends either with the new images (the three
// tries absorbed it) or with the old flash, bit for bit.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ostream>
#include <string>
#include <vector>

#include "flash_fixture.h"
#include "velm/updater.h"
#include "velm/updater/status.h"

namespace {

using velm::test::kPackageDir;

enum class Ends {
    NewImages,       // 0: the package's images are on the flash
    OldFlash,        // 20: rolled back to the old flash, backup removed
    BackupFailed,    // 15: the flash untouched, the partial backup left, never as "@backup"
    RollBackFailed,  // 20: the old flash only in the backup folder, which stays
};

struct Fault {
    std::string request;
    std::string device;
    int nth;  // 0: every try
};

struct FaultCase {
    std::string name;
    std::vector<Fault> faults;
    std::string failing_backup;  // the partition whose backup copy fails
    Ends ends;
    int corrupt_rollback = 0;  // roll-back copies onto mtd1 that dd silently changes
};

void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

// A request failing on its first `depth` tries.
std::vector<Fault> first_tries(const std::string &request, const std::string &device, int depth) {
    std::vector<Fault> faults;
    for (int nth = 1; nth <= depth; ++nth) faults.push_back({request, device, nth});
    return faults;
}

std::vector<FaultCase> fault_cases() {
    std::vector<FaultCase> cases;
    for (int part = 0; part < 6; ++part) {
        const std::string device = "mtd" + std::to_string(part);
        cases.push_back({"backup_" + device, {}, "/dev/" + device, Ends::BackupFailed});
    }
    // The backup is on disk before the flash is touched: a sync that fails,
    // of a copy or of the folder, fails the backup.
    cases.push_back({"backup_sync_of_a_copy", {{"fsync", std::string(kPackageDir) + "/@backup.tmp/mtd_rd.gz", 1}}, "",
                     Ends::BackupFailed});
    cases.push_back(
        {"backup_sync_of_the_folder", {{"fsync", std::string(kPackageDir) + "/@backup.tmp", 1}}, "", Ends::BackupFailed});
    // Each step of the erase-write-verify loop, on both partitions written,
    // failing on the first one, two or three tries.
    for (const char *request : {"unlock", "erase", "write", "read"})
        for (const char *device : {"mtd1", "mtd2"})
            for (int depth = 1; depth <= 3; ++depth)
                cases.push_back({std::string(request) + "_" + device + "_tries_1_to_" + std::to_string(depth),
                                 first_tries(request, std::string("/dev/") + device, depth), "",
                                 depth < 3 ? Ends::NewImages : Ends::OldFlash});
    // Once per partition written: its resize and its FIS entry.
    cases.push_back({"resize_mtd1", {{"resize", "/dev/mtd1", 1}}, "", Ends::OldFlash});
    cases.push_back({"resize_mtd2", {{"resize", "/dev/mtd2", 1}}, "", Ends::OldFlash});
    cases.push_back({"fis_entry_zImage", {{"fis", "/dev/mtd5", 1}}, "", Ends::OldFlash});
    cases.push_back({"fis_entry_rd_gz", {{"fis", "/dev/mtd5", 2}}, "", Ends::OldFlash});
    // The roll-back fails too: on the partition that failed, after restoring
    // the one before it; and on the first partition.
    cases.push_back({"erase_mtd2_always", {{"erase", "/dev/mtd2", 0}}, "", Ends::RollBackFailed});
    auto write_then_resize = first_tries("write", "/dev/mtd1", 3);
    write_then_resize.push_back({"resize", "/dev/mtd1", 2});
    cases.push_back({"write_mtd1_then_rollback_resize", write_then_resize, "", Ends::RollBackFailed});
    // The roll-back's own writes are read back: a copy that dd changed
    // without a word is tried again, and when no try holds the backup stays.
    const std::vector<Fault> rd_never_written = {{"write", "/dev/mtd2", 0}};
    cases.push_back({"rollback_copy_changed_once", rd_never_written, "", Ends::OldFlash, 1});
    cases.push_back({"rollback_copy_changed_always", rd_never_written, "", Ends::RollBackFailed, 3});
    // The roll-back cannot set zImage's FIS entry back (the first entry set
    // after the forward one): the directory is written back whole from the
    // backup. When even that fails, the backup stays.
    auto fis_in_rollback = rd_never_written;
    fis_in_rollback.push_back({"fis", "/dev/mtd5", 2});
    cases.push_back({"fis_entry_in_rollback", fis_in_rollback, "", Ends::OldFlash});
    fis_in_rollback.push_back({"erase", "/dev/mtd5", 0});
    cases.push_back({"fis_entry_and_directory_in_rollback", fis_in_rollback, "", Ends::RollBackFailed});
    return cases;
}

class FlashFaultMatrix : public ::testing::TestWithParam<FaultCase>, public velm::test::FlashFixture {
protected:
    void SetUp() override {
        // A model without UBI, installed from its disk, with a version to migrate from.
        velm::test::install_fake("/bin/get_key_value", "echo no");
        velm::test::make_dir("/initrd");
        velm::test::write_file("/etc.defaults/VERSION", "buildnumber=\"99999\"\n");
        old_flash_ = snapshot();
        old_fis_ = velm::sim::read_fis_directory();
    }

    static int run_updater() {
        std::string argv0 = std::string(kPackageDir) + "/updater", flag = "-r", volume = "/volume1";
        char *argv[] = {argv0.data(), flag.data(), volume.data(), nullptr};
        return UpdaterMain(3, argv);
    }

    static std::string last_progress() {
        std::string record = velm::test::read_file("/tmp/update.progress");
        return record.erase(record.find_last_not_of(' ') + 1);
    }

    std::string backup_of(int part) const {
        return std::string(kPackageDir) + "/@backup/mtd_" + old_fis_[part].name;
    }

    velm::test::ResizePackage package_;
    std::vector<std::string> old_flash_;
    std::vector<velm::sim::FisRecord> old_fis_;
};

TEST_P(FlashFaultMatrix, EndsWithTheNewImagesOrTheOldFlash) {
    const FaultCase &c = GetParam();
    for (const Fault &f : c.faults) velm::test::inject_fault(f.request, f.device, f.nth, EIO);
    if (!c.failing_backup.empty()) velm::test::fail_dd_reading(c.failing_backup);
    if (c.corrupt_rollback)
        velm::test::corrupt_dd_writing("/dev/mtd1", 12345, static_cast<unsigned char>(old_flash_[1][12345] ^ 0xFF),
                                       c.corrupt_rollback);

    const int result = run_updater();
    const bool backup_kept = velm::test::exists(std::string(kPackageDir) + "/@backup");
    switch (c.ends) {
        case Ends::NewImages:
            EXPECT_EQ(result, 0);
            EXPECT_EQ(last_progress(), "R:0:");
            velm::test::expect_new_flash(package_, old_flash_, old_fis_);
            EXPECT_FALSE(backup_kept);
            {  // the failed tries really happened: the write took one more
                const Fault &last = c.faults.back();
                EXPECT_TRUE(velm::test::syslog_contains("Try to Erase MTD Partition(" + last.device + "), [" +
                                                        std::to_string(last.nth) + "/3]"));
            }
            break;
        case Ends::OldFlash:
        case Ends::BackupFailed:
            EXPECT_EQ(result, c.ends == Ends::OldFlash ? 20 : 15);
            EXPECT_EQ(last_progress(), c.ends == Ends::OldFlash ? "P:-20:" : "P:-15:");
            EXPECT_TRUE(snapshot() == old_flash_) << "the flash differs from the old one";
            EXPECT_EQ(velm::sim::read_fis_directory(), old_fis_);
            velm::test::expect_views_of_one_chip();
            // A failed backup is left as it is, where it cannot pass for a
            // complete one; a used one goes.
            EXPECT_FALSE(backup_kept);
            EXPECT_EQ(velm::test::exists(std::string(kPackageDir) + "/@backup.tmp"), c.ends == Ends::BackupFailed);
            break;
        case Ends::RollBackFailed:
            EXPECT_EQ(result, 20);
            EXPECT_EQ(last_progress(), "P:-20:");
            EXPECT_TRUE(velm::test::syslog_contains("UPDTRollBack() fail"));
            EXPECT_TRUE(velm::test::syslog_contains("keep /volume1/@upgrade/@backup"));
            ASSERT_TRUE(backup_kept);
            for (int part = 0; part < 6; ++part) EXPECT_EQ(velm::test::read_file(backup_of(part)), old_flash_[part]);
            break;
    }
}

// The updater killed while it writes the flash, then run again: the first
// run's complete backup is the only copy of the old flash, so the second run
// keeps it and uses it, whether it then succeeds or has to roll back.
struct InterruptedCase {
    const char *name;
    const char *killed_on;  // the partition being written when the power went
    bool second_succeeds;
};

class InterruptedUpdate : public FlashFaultMatrix {};

TEST_F(InterruptedUpdate, SecondRunKeepsAndUsesTheFirstRunsBackup) {
    const InterruptedCase cases[] = {
        {"killed in zImage, then success", "/dev/mtd1", true},
        {"killed in zImage, then failure", "/dev/mtd1", false},
        {"killed in rd.gz, then success", "/dev/mtd2", true},
        {"killed in rd.gz, then failure", "/dev/mtd2", false},
    };
    for (const InterruptedCase &c : cases) {
        SCOPED_TRACE(c.name);
        velm::sim::build_flash(layout);
        for (const char *file : {"faults", "tries"})
            velm::test::remove_path(std::string(velm::platform::kControlDir) + "/" + file);
        velm::test::remove_path(std::string(kPackageDir) + "/@backup");
        velm::test::write_file(UPDT_LOG_FILE, "");

        // The tenth block written to the partition never arrives.
        velm::test::inject_fault("write", c.killed_on, 10, velm::platform::kFaultKill);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) _exit(run_updater() == 0 ? 0 : 1);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the first run was not cut off";
        ASSERT_TRUE(velm::test::exists(std::string(kPackageDir) + "/@backup"));
        EXPECT_FALSE(snapshot() == old_flash_) << "the first run changed nothing";
        velm::test::expect_views_of_one_chip(false);

        if (!c.second_succeeds) velm::test::inject_fault("write", "/dev/mtd2", 0, EIO);
        const int result = run_updater();
        EXPECT_TRUE(velm::test::syslog_contains("keep the complete backup [/volume1/@upgrade/@backup] of an earlier run"));
        EXPECT_NE(velm::test::read_file(UPDT_LOG_FILE).find("Found the complete flash backup of an earlier, unfinished "
                                                            "update: it is kept and used for this update."),
                  std::string::npos);
        if (c.second_succeeds) {
            EXPECT_EQ(result, 0);
            velm::test::expect_new_flash(package_, old_flash_, old_fis_);
        } else {
            EXPECT_EQ(result, 20);
            EXPECT_TRUE(snapshot() == old_flash_) << "the flash differs from the old one";
            EXPECT_EQ(velm::sim::read_fis_directory(), old_fis_);
            velm::test::expect_views_of_one_chip();
        }
        EXPECT_FALSE(velm::test::exists(std::string(kPackageDir) + "/@backup"));
    }
}

INSTANTIATE_TEST_SUITE_P(FlashRoad, FlashFaultMatrix, ::testing::ValuesIn(fault_cases()),
                         [](const ::testing::TestParamInfo<FaultCase> &info) { return info.param.name; });

}  // namespace
