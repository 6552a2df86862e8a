// The whole ordinary update on a fitted appliance: package checks, flash
// patch with backup, payload placement, image copy, migration.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <string>
#include <vector>

#include "flash_fixture.h"
#include "sandbox.h"
#include "raid_support.h"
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
        write_file(std::string(kPackageDir) + "/VERSION",
                   "unique=\"" + std::string(kUnique) + "\"\n" + version_keys(3900) +
                       "extractsize=\"64\"\npackageextractsize=\"8\"\nindexdbextractsize=\"4\"\n"
                       "velmtromekimgextractsize=\"4\"\n");
        ASSERT_EQ(run({"/bin/sh", "-c", std::string("echo root-fs | xz > ") + kPackageDir + "/hda1.tgz"}).status, 0);
        write_file(std::string(kPackageDir) + "/packages/README", "packages\n");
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
    EXPECT_EQ(run_updater({}), 0);
    EXPECT_EQ(last_progress(), "R:0:");
    expect_new_flash(package_, old_flash_, old_fis_);
    EXPECT_EQ(read_file("/volume1/VelmUpgrade.tar"), "root-fs\n");  // room enough: extracted
    EXPECT_EQ(read_file("/volume1/VelmUpgradePackages/README"), "packages\n");
    EXPECT_FALSE(exists(std::string(kPackageDir) + "/@backup"));
    // The new kernel and ramdisk are kept on the system partition for migration.
    EXPECT_EQ(read_file("/tmpRoot/.velm/patch/zImage"), package_.zimage);
    EXPECT_NE(read_file("/var/log/velmupdate.log").find("\tUpgrade from version 4.3.0.3827 to version 4.3.0.3900\n"),
              std::string::npos);
}

TEST_F(OrdinaryUpdate, FailedArchivePlacementRestoresTheFlash) {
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
