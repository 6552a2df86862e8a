// The whole ordinary update on a fitted appliance: package checks, flash
// patch with backup, payload placement, image copy, migration.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>

#include <string>
#include <vector>

#include "flash_fixture.h"
#include "sandbox.h"
#include "raid_support.h"
#include "status_records.h"
#include "velm/updater.h"

using namespace velm::test;

namespace {

constexpr char kUnique[] = "velm_ppc_qx412";

std::string version_keys(int build) {
    return "majorversion=\"4\"\nminorversion=\"3\"\nbuildphase=\"0\"\nbuildnumber=\"" + std::to_string(build) + "\"\n";
}

// A RAID model without UBI, installed from its disk, with a 512 MiB system
// partition and a 64 MiB data volume; mounting the system partition works.
struct Appliance {
    Appliance() {
        make_dir("/volume1");
        mount("tmpfs", "/volume1", "tmpfs", 0, "size=65536k");
        write_file("/proc/mounts", "tmpfs /volume1 tmpfs rw,relatime 0 0\n");
        raid::write_defaults("unique=\"" + std::string(kUnique) + "\"\nsupport_ubifs_volume=\"no\"\n");
        write_file("/etc.defaults/VERSION", version_keys(3827));
        raid::make_disk("md0", 1 << 20);
        make_dir("/initrd");
        install_fake("/bin/mount");
        install_fake("/bin/umount");
    }
};

}  // namespace

class OrdinaryUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        speed_up_sleeps();  // the archive's extraction is polled once a second
        old_flash_ = FlashFixture::snapshot();
        old_fis_ = velm::sim::read_fis_directory();
        write_package_version(64);
        make_archive();
        write_file(std::string(kPackageDir) + "/packages/README", "packages\n");
    }

    // The package's VERSION with the unpacked system's size in KB.
    static void write_package_version(int extractsizeKB) {
        write_file(std::string(kPackageDir) + "/VERSION",
                   "unique=\"" + std::string(kUnique) + "\"\n" + version_keys(3900) + "extractsize=\"" +
                       std::to_string(extractsizeKB) +
                       "\"\npackageextractsize=\"8\"\nindexdbextractsize=\"4\"\nvelmtromekimgextractsize=\"4\"\n");
    }
    // More than the 64 MiB data volume holds.
    static constexpr int kNoRoomKB = 70000;

    static void make_archive() {
        ASSERT_EQ(run({"/bin/sh", "-c", std::string("echo root-fs | xz > ") + kPackageDir + "/hda1.tgz"}).status, 0);
    }

    static int run_updater(std::vector<std::string> args) {
        args.insert(args.begin(), std::string(kPackageDir) + "/updater");
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        return UpdaterMain(static_cast<int>(args.size()), argv.data());
    }

    static std::string last_progress() {
        std::string record = read_file("/tmp/update.progress");
        return record.erase(record.find_last_not_of(' ') + 1);
    }

    Appliance appliance_;  // before the flash fixture: the package lives on the volume
    FlashFixture flash_;
    ResizePackage package_;
    std::vector<std::string> old_flash_;
    std::vector<velm::sim::FisRecord> old_fis_;
};

TEST_F(OrdinaryUpdate, PatchesTheFlashAndPlacesThePayloads) {
    ProgressRecords progress;
    EXPECT_EQ(run_updater({}), 0);
    // Analysis, the flash (six partitions backed up, then written and
    // verified), the placement (extraction up to 70), done.
    EXPECT_TRUE(follows(progress.take(),
                        {record('A', 0), record('A', 10), record('A', 100), record('P', 0), record('P', 10),
                         record('P', 20), record('P', 30), record('P', 35), record('P', 40), record('P', 45),
                         record('P', 50), record('P', 55), record('P', 60), rising('P', 60, 100), record('P', 100),
                         record('C', 0), rising('C', 0, 70), record('C', 70), record('C', 100), record('R', 0)}));
    expect_new_flash(package_, old_flash_, old_fis_);
    EXPECT_EQ(read_file("/volume1/VelmUpgrade.tar"), "root-fs\n");  // room enough: extracted
    EXPECT_EQ(read_file("/volume1/VelmUpgradePackages/README"), "packages\n");
    EXPECT_FALSE(exists(std::string(kPackageDir) + "/@backup"));
    // The new kernel and ramdisk are kept on the system partition for migration.
    EXPECT_EQ(read_file("/tmpRoot/.velm/patch/zImage"), package_.zimage);
    EXPECT_NE(read_file("/var/log/velmupdate.log").find("\tUpgrade from version 4.3.0.3827 to version 4.3.0.3900\n"),
              std::string::npos);
}

TEST_F(OrdinaryUpdate, ArchiveIsExtractedWhenTheVolumeHasRoomOrWhenAsked) {
    struct Case {
        const char *name;
        int extractsizeKB;
        std::vector<std::string> args;
        bool extracted;
    } cases[] = {
        {"room", 64, {}, true},
        {"no room", kNoRoomKB, {}, false},
        {"no room, -x", kNoRoomKB, {"-x"}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        remove_path("/volume1/VelmUpgrade.tar");
        remove_path("/volume1/VelmUpgrade.tar.gz");
        write_package_version(c.extractsizeKB);
        make_archive();
        EXPECT_EQ(run_updater(c.args), 0);
        EXPECT_EQ(last_progress(), "R:0:");
        EXPECT_EQ(exists("/volume1/VelmUpgrade.tar"), c.extracted);
        EXPECT_EQ(exists("/volume1/VelmUpgrade.tar.gz"), !c.extracted);
    }
}

TEST_F(OrdinaryUpdate, FailedArchivePlacementRestoresTheFlash) {
    // Without -x the archive would be moved: only the extraction fails.
    write_package_version(kNoRoomKB);
    install_fake("/usr/bin/xz", "exit 1");
    EXPECT_EQ(run_updater({"-x"}), 26);
    EXPECT_EQ(last_progress(), "C:-26:");
    EXPECT_EQ(FlashFixture::snapshot(), old_flash_);
    EXPECT_EQ(velm::sim::read_fis_directory(), old_fis_);
    EXPECT_FALSE(exists("/volume1/VelmUpgrade.tar"));
    EXPECT_FALSE(exists("/volume1/VelmUpgradePackages"));
    EXPECT_TRUE(syslog_contains("Fail to move/extract hda1 and packages!!"));
}

TEST_F(OrdinaryUpdate, PackageForAnotherModelTouchesNothing) {
    write_file(std::string(kPackageDir) + "/VERSION",
               "unique=\"velm_other\"\n" + version_keys(3900) +
                   "extractsize=\"64\"\npackageextractsize=\"8\"\nindexdbextractsize=\"4\"\nvelmtromekimgextractsize=\"4\"\n");
    EXPECT_EQ(run_updater({}), 12);
    EXPECT_EQ(last_progress(), "A:-12:");
    EXPECT_EQ(FlashFixture::snapshot(), old_flash_);
    EXPECT_FALSE(exists("/volume1/VelmUpgrade.tar"));
}

// A parent may leave SIGCHLD ignored, and the updater inherits that: every
// program it runs must still be waited for with its result, or a changed
// boot loader is taken for unchanged and a good extraction for a failed one.
TEST_F(OrdinaryUpdate, SucceedsWhenStartedWithChildSignalIgnored) {
    const std::string bootLoader = FlashFixture::put_image("RedBoot.msys", 0x30000);
    struct sigaction ignore {}, saved{}, after{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGCHLD, &ignore, &saved), 0);
    const int result = run_updater({"-x"});
    sigaction(SIGCHLD, &saved, &after);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(last_progress(), "R:0:");
    // (Compared as booleans: a difference in an image is not worth printing.)
    EXPECT_TRUE(read_file("/dev/mtd0").substr(0, bootLoader.size()) == bootLoader);
    EXPECT_TRUE(read_file("/dev/mtd1").substr(0, package_.zimage.size()) == package_.zimage);
    EXPECT_EQ(read_file("/volume1/VelmUpgrade.tar"), "root-fs\n");
    EXPECT_EQ(after.sa_handler, SIG_IGN);  // the caller's choice is left as it was
}
