// A "@backup" found at the start of a run, on a flash that is old and whole:
// one that cannot be this flash's earlier state is refused untouched in
// every mode; one with a cut copy is no complete backup and is never used;
// and a plan against this flash's own decides the boot loader against the
// backup's copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "flash_road.h"
#include "velm/updater/flash.h"

namespace {

using velm::sim::FisRecord;
using velm::test::kBlock;
using velm::test::kPackageDir;

const std::string kBackupDir = std::string(kPackageDir) + "/@backup";
constexpr uint32_t kEightMiB = 0x800000;

class KeptBackup : public velm::test::FlashRoadTest {
protected:
    // Writes a complete "@backup" recording `records`: the FIS directory copy
    // made from them, each other partition from `files` or else the flash's
    // own bytes, cut or padded with 0xFF to the record's size.
    void write_backup(const std::vector<FisRecord> &records, const std::map<std::string, std::string> &files = {}) {
        velm::test::remove_path(kBackupDir);
        for (const FisRecord &r : records) {
            std::string bytes;
            if (r.name == "FIS Directory") {
                bytes = velm::sim::fis_directory_bytes(records, r.size);
            } else if (auto file = files.find(r.name); file != files.end()) {
                bytes = file->second;
            } else {
                bytes = old_flash_[index_of(r.name)];
                bytes.resize(r.size, '\xFF');
            }
            velm::test::write_file(kBackupDir + "/mtd_" + r.name, bytes);
        }
    }

    size_t index_of(const std::string &name) const {
        for (size_t i = 0; i < old_fis_.size(); ++i)
            if (old_fis_[i].name == name) return i;
        ADD_FAILURE() << "no partition " << name;
        return 0;
    }

    // Every file of "@backup" and its bytes.
    static std::map<std::string, std::string> backup_files() {
        std::map<std::string, std::string> files;
        for (const std::string &name : velm::test::dir_entries(kBackupDir))
            files[name] = velm::test::read_file(kBackupDir + "/" + name);
        return files;
    }
};

// A backup that cannot be this flash's: its fixed partitions elsewhere, its
// unit data not this unit's, or its layout off this chip. Every mode refuses
// it before anything (the package's boot-loader script included) touches the
// flash, and keeps it as it is; so do the flash operations called directly,
// the write and roll-back too when it replaced the backup they took.
TEST_F(KeptBackup, ForeignBackupIsRefusedAndKept) {
    struct Case {
        const char *name;
        std::vector<FisRecord> records;
        std::map<std::string, std::string> files;
        const char *reason;
    };
    const std::vector<FisRecord> own = old_fis_;
    std::vector<Case> cases;
    {  // another flash: vendor one block earlier and two blocks long, rd.gz one block shorter
        std::vector<FisRecord> r = own;
        r[2].size -= kBlock;
        r[3].flash_base -= kBlock;
        r[3].size = 2 * kBlock;
        cases.push_back({"vendor elsewhere",
                         r,
                         {{"vendor", velm::sim::image_bytes("other vendor", 2 * kBlock)}},
                         "the backup has the fixed partition [vendor] 0x00020000 bytes long, this flash 0x00010000"});
    }
    {  // a 16 MiB flash on this 8 MiB chip, with this unit's own vendor data
        std::vector<FisRecord> r = own;
        r[2].size += kEightMiB;
        for (int i : {3, 4, 5}) r[i].flash_base += kEightMiB;
        cases.push_back({"16 MiB layout", r, {}, "outside this flash 0xF8000000-0xF8800000"});
    }
    {  // the fixed partitions in place, rd.gz past the chip's end
        std::vector<FisRecord> r = own;
        r[2].flash_base = own[5].flash_base + own[5].size;
        cases.push_back({"rd.gz past the chip", r, {}, "the backup places [rd.gz] at 0xF8800000+0x00580000, outside"});
    }
    {  // another unit of the same model: the same layout, other vendor data
        std::string vendor = old_flash_[3];
        vendor[0x10] = static_cast<char>(vendor[0x10] ^ 0x5A);
        cases.push_back({"another unit",
                         own,
                         {{"vendor", vendor}},
                         "the backup's copy of the fixed partition [vendor] differs from this flash's"});
    }
    {
        std::string config = old_flash_[4];
        config[config.size() - 1] = '\0';
        cases.push_back({"other boot loader settings",
                         own,
                         {{"RedBoot Config", config}},
                         "the backup's copy of the fixed partition [RedBoot Config] differs from this flash's"});
    }
    {  // another layout of this unit: the fixed partitions one block earlier, their copies this flash's
        std::vector<FisRecord> r = own;
        for (int i : {3, 4, 5}) r[i].flash_base -= kBlock;
        r[2].size -= kBlock;
        cases.push_back({"fixed partitions elsewhere",
                         r,
                         {},
                         "the backup places the fixed partition [vendor] at 0xF87B0000+0x00010000, this flash at "
                         "0xF87C0000+0x00010000"});
    }

    {  // no vendor at all: used, the directory would be written back without it
        std::vector<FisRecord> r = own;
        r.erase(r.begin() + 3);
        cases.push_back({"no vendor", r, {}, "the backup has no fixed partition [vendor]"});
    }

    velm::test::write_file(std::string(kPackageDir) + "/uboot_do_upd.sh", "touch /tmp/boot-loader-script-ran\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_backup(c.records, c.files);
        const auto backup = backup_files();
        for (const std::vector<std::string> &args : {std::vector<std::string>{"-r", "/volume1"}, {"-g"}}) {
            SCOPED_TRACE(args[0]);
            velm::test::write_file(UPDT_LOG_FILE, "");
            EXPECT_EQ(run_with(args), 15);
            EXPECT_EQ(last_progress(), "P:-15:");
            EXPECT_TRUE(velm::test::syslog_contains(c.reason)) << c.reason;
            EXPECT_TRUE(velm::test::syslog_contains("is not this flash's earlier state; refusing to use it"));
            EXPECT_NE(
                velm::test::read_file(UPDT_LOG_FILE)
                    .find("Found a flash backup in @backup that is not of this unit's flash: the update is stopped, "
                          "nothing was changed and the backup is kept."),
                std::string::npos);
            EXPECT_FALSE(velm::test::exists("/tmp/boot-loader-script-ran"));
            expect_old_flash();
            EXPECT_TRUE(backup_files() == backup) << "the backup changed";
        }
        // The operations themselves refuse it too.
        ASSERT_EQ(UPDTInitPatchInfo(records.data(), 6), 0);
        EXPECT_EQ(UPDTBackupOldPartition(records.data(), 6), -1);
        EXPECT_EQ(UPDTRollBack(records.data(), 6), -1);
        expect_old_flash();
        EXPECT_TRUE(backup_files() == backup) << "the backup changed";
        // Adopted as this flash's own, then replaced by this one: the write
        // and the roll-back keep to the old flash judged and read whole at
        // the start, so the roll-back ends with this flash's old state, and
        // the foreign backup is left as it is.
        write_backup(old_fis_);
        ASSERT_EQ(UPDTBackupOldPartition(records.data(), 6), 0);
        write_backup(c.records, c.files);
        velm::test::inject_fault("write", "/dev/mtd2", 0, EIO);
        EXPECT_EQ(UPDTDoPatch(records.data(), 6), -1);
        velm::test::clear_faults();
        EXPECT_EQ(UPDTRollBack(records.data(), 6), 0);
        expect_old_flash();
        EXPECT_TRUE(backup_files() == backup) << "the backup changed";
    }
}

// The flash's own FIS directory unreadable (erased by a cut while it was
// written back), so places cannot be compared: a backup whose fixed
// partition is shorter than this flash's is still refused by the size the
// flash reports for it.
TEST_F(KeptBackup, ShorterFixedPartitionIsRefusedWithoutTheFlashsDirectory) {
    ASSERT_EQ(VELMMTDUnlock("/dev/mtd5"), 0);
    ASSERT_EQ(VELMMTDErasePartition("/dev/mtd5"), 0);
    const auto before = snapshot();
    for (int part : {3, 4, 5}) {
        SCOPED_TRACE(old_fis_[part].name);
        std::vector<FisRecord> r = old_fis_;
        r[part].size /= 2;
        r[part].data_length = std::min(r[part].data_length, r[part].size);
        write_backup(r);
        const auto backup = backup_files();
        for (const std::vector<std::string> &args : {std::vector<std::string>{"-r", "/volume1"}, {"-g"}}) {
            SCOPED_TRACE(args[0]);
            EXPECT_EQ(run_with(args), 15);
            EXPECT_TRUE(velm::test::syslog_contains("the backup has the fixed partition [" + old_fis_[part].name + "]"));
            EXPECT_TRUE(snapshot() == before) << "the flash changed";
            EXPECT_TRUE(backup_files() == backup) << "the backup changed";
        }
    }
}

// This flash's own backup, with its boot loader as the flash's directory
// has it, passes the same comparison and is used.
TEST_F(KeptBackup, OwnBackupIsUsed) {
    write_backup(old_fis_);
    EXPECT_EQ(run_updater(), 0);
    expect_backup_was_used();
    velm::test::expect_new_flash(package_, old_flash_, old_fis_);
    EXPECT_FALSE(velm::test::exists(kBackupDir));
}

// A copy shorter than its partition (as a cut or a damaged disk leaves it)
// makes no complete backup: it is never used, and a failing write rolls
// back from the run's own fresh backup to the old flash, bit for bit.
TEST_F(KeptBackup, CutCopyIsNoCompleteBackup) {
    struct Case {
        const char *name;
        int part;
        uint32_t length;
    };
    const Case cases[] = {
        {"zImage cut in half", 1, old_fis_[1].size / 2},
        {"rd.gz one byte short of its data", 2, old_fis_[2].data_length - 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        velm::test::clear_faults();
        write_backup(old_fis_, {{old_fis_[c.part].name, old_flash_[c.part].substr(0, c.length)}});
        velm::test::inject_fault("write", "/dev/mtd2", 0, EIO);
        EXPECT_EQ(run_updater(), 20);
        EXPECT_FALSE(velm::test::syslog_contains("keep the complete backup"));
        expect_old_flash();
        EXPECT_FALSE(velm::test::exists(kBackupDir));
    }
}

// Called directly, the backup step adopts this flash's complete backup and
// plans again against it: the boot loader a cut run already wrote is the
// package's, yet it differs from the backup, so it is written.
TEST_F(KeptBackup, AdoptedBackupDecidesTheBootLoaderAgainstItsCopy) {
    const std::string boot_loader = put_image("RedBoot.msys", 0x30000);
    write_backup(old_fis_);
    ASSERT_EQ(VELMMTDUnlock("/dev/mtd0"), 0);
    ASSERT_EQ(VELMMTDErasePartition("/dev/mtd0"), 0);
    const std::string image = std::string(kPackageDir) + "/RedBoot.msys";
    ASSERT_EQ(UPDTCopyFile(image.c_str(), "/dev/mtd0", 0x30000, 16384), 0);
    ASSERT_EQ(UPDTInitPatchInfo(records.data(), 6), 0);
    EXPECT_EQ(entry(0).fneedupdate, 0);  // against the flash it looks unchanged
    ASSERT_EQ(UPDTBackupOldPartition(records.data(), 6), 0);
    EXPECT_EQ(entry(0).fneedupdate, 1);
    EXPECT_EQ(entry(0).datalen, 0x30000u);
    ASSERT_EQ(UPDTDoPatch(records.data(), 6), 0);
    velm::test::expect_new_flash(package_, old_flash_, old_fis_, boot_loader);
}

}  // namespace

namespace {

// Another unit's complete backup (the same model, its own vendor data and
// boot-loader settings) whose "written" list names both fixed partitions a
// run may write: what identifies the unit is then excused, yet the backup is
// still another unit's. Used, the unit's own vendor data and settings would
// be overwritten with the other unit's. It must be refused, kept, and leave
// the flash as it is, in every mode.
TEST_F(KeptBackup, DISABLED_ForeignBackupWhoseWrittenListExcusesTheUnitDataIsRefused) {
    std::string vendor = old_flash_[3], config = old_flash_[4];
    vendor[0x10] = static_cast<char>(vendor[0x10] ^ 0x5A);
    config[config.size() - 1] = '\0';
    const char *lists[] = {"vendor\nRedBoot Config\n", "vendor\n"};
    for (const char *list : lists) {
        SCOPED_TRACE(list);
        for (const std::vector<std::string> &args : {std::vector<std::string>{"-r", "/volume1"}, {"-g"}}) {
            SCOPED_TRACE(args[0]);
            velm::sim::build_flash(layout);
            write_backup(old_fis_, {{"vendor", vendor}, {"RedBoot Config", config}});
            velm::test::write_file(kBackupDir + "/written", list);
            const auto backup = backup_files();
            EXPECT_EQ(run_with(args), 15);
            expect_old_flash();
            EXPECT_EQ(snapshot()[3], old_flash_[3]) << "the unit's vendor data was overwritten";
            EXPECT_EQ(snapshot()[4], old_flash_[4]) << "the unit's boot-loader settings were overwritten";
            EXPECT_TRUE(backup_files() == backup) << "the backup changed";
        }
    }
}

}  // namespace
