// The ordinary update with -r on the sample appliance, failing once per point
// of the flash road: every failure ends either with the new images (the three
// tries absorbed it) or with the old flash, bit for bit. Then the kill
// matrix: a first run cut off at a point of the flash road, and a retry in
// each mode (ordinary and group), which must end the same way.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "flash_road.h"
#include "velm/updater.h"
#include "velm/updater/mtd.h"
#include "velm/updater/status.h"

namespace {

using velm::test::FlashRoadTest;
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
    // zImage never written and the FIS block never erasable: the roll-back
    // cannot write the directory back whole, so each entry it sets back
    // must be the backup's own, its size too (never the data length).
    cases.push_back({"write_mtd1_always_fis_block_erase_always",
                     {{"write", "/dev/mtd1", 0}, {"erase", "/dev/mtd5", 0}},
                     "",
                     Ends::OldFlash});
    // A fixed partition that cannot be read by the time of the roll-back
    // (its size or its bytes) does not keep the run from its own backup.
    for (const char *request : {"getinfo", "read"})
        for (const char *device : {"mtd3", "mtd4"})
            cases.push_back({std::string(request) + "_" + device + "_always_in_rollback",
                             {{"write", "/dev/mtd2", 0}, {request, std::string("/dev/") + device, 0}},
                             "",
                             Ends::OldFlash});
    return cases;
}

class FlashFaultMatrix : public FlashRoadTest, public ::testing::WithParamInterface<FaultCase> {};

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
            expect_old_flash();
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

class InterruptedUpdate : public FlashRoadTest {};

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
        velm::test::clear_faults();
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
        expect_backup_was_used();
        if (c.second_succeeds) {
            EXPECT_EQ(result, 0);
            velm::test::expect_new_flash(package_, old_flash_, old_fis_);
        } else {
            EXPECT_EQ(result, 20);
            expect_old_flash();
        }
        EXPECT_FALSE(velm::test::exists(std::string(kPackageDir) + "/@backup"));
    }
}

// ---- The kill matrix: a first run cut off anywhere on the flash road the
// sandbox can cut, then a retry in each mode, succeeding or failing its write.
// A cut while rd.gz moves leaves zImage's FIS entry at its new size over
// rd.gz's old one; every retry, the group update's included, must plan
// against the complete "@backup" and end with the old or the new flash, bit
// for bit, the backup gone only once the flash is whole.

enum class Cut {
    BackupCopy,     // the copy of one partition into "@backup.tmp": no complete backup, the flash untouched
    Write,          // the nth block written to the device never arrives
    RollBackCopy,   // the roll-back's copy onto the device (the write of rd.gz failing)
    BackupRemoval,  // the flash is new, the run dies removing "@backup"
};

struct CutPoint {
    std::string name;
    Cut kind;
    std::string device;
    int nth;
};

struct Retry {
    std::string name;
    std::vector<std::string> args;  // after the program's path
    bool write_fails;                // every write to rd.gz fails: the retry rolls back
};

struct KillCase {
    CutPoint cut;
    Retry retry;
    bool boot_loader = false;  // the package carries a new boot loader too
};

std::string kill_case_name(const KillCase &c) {
    return (c.boot_loader ? "boot_loader_package_" : "") + c.cut.name + "_" + c.retry.name;
}

void PrintTo(const KillCase &c, std::ostream *os) { *os << kill_case_name(c); }

const std::vector<Retry> &retries() {
    static const std::vector<Retry> all = {
        {"ordinary_retry", {"-r", "/volume1"}, false},
        {"ordinary_retry_write_fails", {"-r", "/volume1"}, true},
        {"group_retry", {"-g"}, false},
        {"group_retry_write_fails", {"-g"}, true},
    };
    return all;
}

std::vector<KillCase> kill_cases() {
    // zImage is written in 136 blocks of 16 KiB, rd.gz in 341.
    std::vector<CutPoint> cuts;
    cuts.push_back({"backup_copy_rd_gz", Cut::BackupCopy, "rd.gz", 1});
    for (int nth : {1, 68, 136}) cuts.push_back({"zImage_write_" + std::to_string(nth), Cut::Write, "/dev/mtd1", nth});
    for (int nth : {1, 170, 341}) cuts.push_back({"rd_gz_write_" + std::to_string(nth), Cut::Write, "/dev/mtd2", nth});
    cuts.push_back({"rollback_copy_zImage", Cut::RollBackCopy, "/dev/mtd1", 1});
    cuts.push_back({"rollback_copy_rd_gz", Cut::RollBackCopy, "/dev/mtd2", 1});
    cuts.push_back({"backup_removal", Cut::BackupRemoval, "", 1});
    std::vector<KillCase> cases;
    for (const CutPoint &cut : cuts)
        for (const Retry &retry : retries())
            // With no complete backup a group update makes none: a failed
            // write of its own has nothing to go back to.
            if (!(cut.kind == Cut::BackupCopy && retry.args[0] == "-g" && retry.write_fails))
                cases.push_back({cut, retry});

    // A package with a new boot loader (written first, in 12 blocks): a cut
    // after it was written leaves the flash holding the package's boot
    // loader, so a retry must decide against the backup, not the flash,
    // that it is to be written (with its own length in the FIS entry).
    std::vector<CutPoint> boot_loader_cuts;
    for (int nth : {1, 6, 12})
        boot_loader_cuts.push_back({"boot_loader_write_" + std::to_string(nth), Cut::Write, "/dev/mtd0", nth});
    for (int nth : {1, 136})
        boot_loader_cuts.push_back({"zImage_write_" + std::to_string(nth), Cut::Write, "/dev/mtd1", nth});
    for (int nth : {1, 341})
        boot_loader_cuts.push_back({"rd_gz_write_" + std::to_string(nth), Cut::Write, "/dev/mtd2", nth});
    boot_loader_cuts.push_back({"rollback_copy_boot_loader", Cut::RollBackCopy, "/dev/mtd0", 1});
    boot_loader_cuts.push_back({"rollback_copy_rd_gz", Cut::RollBackCopy, "/dev/mtd2", 1});
    boot_loader_cuts.push_back({"backup_removal", Cut::BackupRemoval, "", 1});
    for (const CutPoint &cut : boot_loader_cuts)
        for (const Retry &retry : retries()) cases.push_back({cut, retry, true});
    return cases;
}

class KillMatrix : public FlashRoadTest {
protected:
    // Makes `program` (in /usr/bin) kill its caller, as a power cut would,
    // when its arguments match the shell pattern; else it runs as ever.
    static void cut_in(const std::string &program, const std::string &pattern) {
        const std::string path = "/usr/bin/" + program, real = path + ".real";
        if (!velm::test::exists(real)) velm::test::write_file(real, velm::test::read_file(path), 0755);
        velm::test::install_fake(path, "case \" $* \" in " + pattern + ") kill -9 $PPID; exit 1;; esac\n"
                                       "exec " + real + " \"$@\"\n");
    }

    static void restore_program(const std::string &program) {
        const std::string path = "/usr/bin/" + program, real = path + ".real";
        if (velm::test::exists(real)) velm::test::write_file(path, velm::test::read_file(real), 0755);
    }

    // Runs the first update (-r) with the cut set up, in a child that must
    // die of it, and leaves the sandbox as the power cut left it.
    void cut_first_run(const CutPoint &cut) {
        velm::test::clear_faults();
        switch (cut.kind) {
            case Cut::BackupCopy:
                cut_in("dd", "*\"/@backup.tmp/mtd_" + cut.device + " \"*");
                break;
            case Cut::Write:
                velm::test::inject_fault("write", cut.device, cut.nth, velm::platform::kFaultKill);
                break;
            case Cut::RollBackCopy:
                velm::test::inject_fault("write", "/dev/mtd2", 0, EIO);
                cut_in("dd", "*\" of=" + cut.device + " \"*");
                break;
            case Cut::BackupRemoval:
                cut_in("rm", "\" -rf " + std::string(kPackageDir) + "/@backup \"");
                break;
        }
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) _exit(run_updater() == 0 ? 0 : 1);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        restore_program("dd");
        restore_program("rm");
        velm::test::clear_faults();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the first run was not cut off";
        if (cut.kind == Cut::BackupCopy) {
            ASSERT_FALSE(velm::test::exists(std::string(kPackageDir) + "/@backup"));
            ASSERT_TRUE(snapshot() == old_flash_);
        } else {
            ASSERT_TRUE(velm::test::exists(std::string(kPackageDir) + "/@backup"));
        }
        velm::test::write_file(UPDT_LOG_FILE, "");
    }

    // zImage's FIS entry grown over rd.gz's, as a cut while rd.gz moves leaves it.
    bool directory_overlaps() const {
        const auto fis = velm::sim::read_fis_directory();
        return fis.size() == 6 && fis[1].flash_base + fis[1].size > fis[2].flash_base;
    }

};

class GroupRetryKillMatrix : public KillMatrix, public ::testing::WithParamInterface<KillCase> {};

TEST_P(GroupRetryKillMatrix, RetryEndsWithTheOldOrTheNewFlash) {
    const KillCase &c = GetParam();
    const std::string boot_loader = c.boot_loader ? put_image("RedBoot.msys", 0x30000) : std::string();
    cut_first_run(c.cut);
    if (HasFatalFailure()) return;
    if (c.cut.kind == Cut::Write && c.cut.device == "/dev/mtd2") {
        EXPECT_TRUE(directory_overlaps()) << "the cut did not leave the FIS records overlapping";
    }

    if (c.retry.write_fails) velm::test::inject_fault("write", "/dev/mtd2", 0, EIO);
    const int result = run_with(c.retry.args);
    if (c.cut.kind != Cut::BackupCopy) expect_backup_was_used();
    if (c.retry.write_fails) {
        EXPECT_EQ(result, 20);
        EXPECT_EQ(last_progress(), "P:-20:");
        expect_old_flash();
    } else {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(last_progress(), "R:0:");
        velm::test::expect_new_flash(package_, old_flash_, old_fis_, boot_loader);
    }
    // The retry used the backup and left the flash whole.
    EXPECT_FALSE(velm::test::exists(std::string(kPackageDir) + "/@backup"));
}

INSTANTIATE_TEST_SUITE_P(FlashRoad, GroupRetryKillMatrix, ::testing::ValuesIn(kill_cases()),
                         [](const ::testing::TestParamInfo<KillCase> &info) { return kill_case_name(info.param); });

// A group retry whose package keeps a partition the cut run changed: rd.gz,
// half-moved, comes back from the backup at its old place, beside the new
// (smaller) zImage.
TEST_F(KillMatrix, GroupRetryBringsAKeptPartitionBackFromTheBackup) {
    cut_first_run({"rd_gz_write_170", Cut::Write, "/dev/mtd2", 170});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(directory_overlaps());
    velm::test::remove_path(std::string(kPackageDir) + "/rd.bin");
    const std::string zimage = put_image("zImage", 20 * velm::test::kBlock + 5);

    EXPECT_EQ(run_with({"-g"}), 0);
    expect_backup_was_used();
    EXPECT_TRUE(velm::test::syslog_contains("the kept partition [rd.gz] differs from the backup of the earlier run"));
    velm::test::expect_views_of_one_chip();
    const auto fis = velm::sim::read_fis_directory();
    ASSERT_EQ(fis.size(), 6u);
    EXPECT_EQ(fis[1], (velm::sim::FisRecord{"zImage", old_fis_[1].flash_base, old_fis_[1].size,
                                            static_cast<uint32_t>(zimage.size())}));
    EXPECT_EQ(velm::test::read_file("/dev/mtd1").substr(0, zimage.size()), zimage);
    for (int i : {0, 2, 3, 4}) EXPECT_TRUE(velm::test::read_file("/dev/mtd" + std::to_string(i)) == old_flash_[i]) << i;
    for (int i : {0, 2, 3, 4, 5}) EXPECT_EQ(fis[i], old_fis_[i]) << i;
    EXPECT_FALSE(velm::test::exists(std::string(kPackageDir) + "/@backup"));
}

// A group retry whose package cannot be written at the backup's layout
// (zImage grows, rd.gz has no image to move) is refused while planning:
// nothing is erased, and the backup stays for a run with a package that fits.
TEST_F(KillMatrix, GroupRetryThatCannotMoveRdGzIsRefused) {
    cut_first_run({"rd_gz_write_170", Cut::Write, "/dev/mtd2", 170});
    if (HasFatalFailure()) return;
    velm::test::remove_path(std::string(kPackageDir) + "/rd.bin");
    const auto cut = snapshot();
    EXPECT_EQ(run_with({"-g"}), 19);
    EXPECT_EQ(last_progress(), "P:-19:");
    EXPECT_TRUE(snapshot() == cut) << "the flash changed";
    for (int part = 0; part < 6; ++part) EXPECT_EQ(velm::test::read_file(backup_of(part)), old_flash_[part]);
    velm::test::write_file(std::string(kPackageDir) + "/rd.bin", package_.rd);
    EXPECT_EQ(run_with({"-g"}), 0);
    velm::test::expect_new_flash(package_, old_flash_, old_fis_);
}

// A plan that fails against the backup's layout keeps the backup: the flash
// is still as the cut left it.
TEST_F(KillMatrix, FailedPlanAgainstTheBackupKeepsIt) {
    cut_first_run({"rd_gz_write_170", Cut::Write, "/dev/mtd2", 170});
    if (HasFatalFailure()) return;
    put_image("zImage", 200 * velm::test::kBlock);
    EXPECT_EQ(run_with({"-g"}), 19);
    EXPECT_EQ(last_progress(), "P:-19:");
    for (int part = 0; part < 6; ++part) EXPECT_EQ(velm::test::read_file(backup_of(part)), old_flash_[part]);
}

// The FIS directory itself left unreadable (as a cut while the roll-back
// writes it back whole would leave it): the retry plans against the backup
// and writes the directory back from it first.
TEST_F(KillMatrix, GroupRetryWithAnErasedDirectoryWritesItBackFromTheBackup) {
    cut_first_run({"rd_gz_write_170", Cut::Write, "/dev/mtd2", 170});
    if (HasFatalFailure()) return;
    ASSERT_EQ(VELMMTDUnlock("/dev/mtd5"), 0);
    ASSERT_EQ(VELMMTDErasePartition("/dev/mtd5"), 0);
    EXPECT_EQ(run_with({"-g"}), 0);
    expect_backup_was_used();
    velm::test::expect_new_flash(package_, old_flash_, old_fis_);
    EXPECT_FALSE(velm::test::exists(std::string(kPackageDir) + "/@backup"));
}

// Without a backup, FIS records that overlap are refused before the flash
// is touched: a group update gives the plan's failure.
TEST_F(KillMatrix, GroupUpdateRefusesOverlappingRecords) {
    VELM_MTD_FIS_ENTRY grown{};
    std::strncpy(grown.name, "zImage", sizeof grown.name - 1);
    grown.start = old_fis_[1].flash_base;
    grown.size = old_fis_[1].size + 2 * velm::test::kBlock;
    grown.datalen = old_fis_[1].data_length;
    ASSERT_EQ(VELMMTDModifyFISEntry("/dev/mtd5", &grown), 0);
    const auto before = snapshot();
    EXPECT_EQ(run_with({"-g"}), 19);
    EXPECT_EQ(last_progress(), "P:-19:");
    EXPECT_TRUE(velm::test::syslog_contains("the FIS records [zImage]"));
    EXPECT_TRUE(velm::test::syslog_contains("overlap; refusing to plan against them"));
    EXPECT_TRUE(snapshot() == before);
}

INSTANTIATE_TEST_SUITE_P(FlashRoad, FlashFaultMatrix, ::testing::ValuesIn(fault_cases()),
                         [](const ::testing::TestParamInfo<FaultCase> &info) { return info.param.name; });

}  // namespace
