#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "sandbox.h"
#include "sandbox/flash_builder.h"
#include "status_records.h"
#include "velm/updater/mtd.h"
#include "updater/internal.h"
#include "velm/updater.h"

using velm::test::exists;
using velm::test::install_fake;
using velm::test::make_dir;
using velm::test::read_file;
using velm::test::syslog_contains;
using velm::test::write_file;
using velm::test::record;
using velm::test::rising;

namespace {

constexpr char kPackageDir[] = "/volume1/@upgrade";
constexpr char kUpdaterPath[] = "/volume1/@upgrade/updater";

const std::string kHelp =
    "QRV firmware updater\n"
    "updater [-h] [[-g][-v vol][-x]] [[-c before_network_start|before_service_start][-p version file]] [-d vol]\n"
    " -g: for group update\n"
    " -c: Do configuration upgrade\n"
    " -p: version file path for '-c' option \n"
    " -v: specify an avaible volume for upgrade task.\n"
    " -x: decompress hda1.tgz to VelmUpgrade.tar, default to mv hda1.tgz to VelmUpgrade.tar.gz\n"
    " -d: specify an updater path and check version of system on disk.\n";

int run_updater(std::vector<std::string> args) {
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return UpdaterMain(static_cast<int>(args.size()), argv.data());
}

// The model's factory setting of a UBI system volume, as the settings tool
// reports it.
void set_model(bool ubi) { install_fake("/bin/get_key_value", ubi ? "echo yes" : "echo no"); }

void installed_from_disk() { make_dir("/initrd"); }

// The progress record without the blanks that pad it (a longer earlier
// record may leave more of them behind).
std::string progress() {
    std::string record = read_file("/tmp/update.progress");
    return record.erase(record.find_last_not_of(' ') + 1);
}

// Markers of the two migration tables: a step of the versioned table
// removes the first, a step of the boot-event table the second (on a model
// without a wireless card, as here).
constexpr char kManutilConf[] = "/usr/velm/etc/manutil.conf";
constexpr char kWirelessConf[] = "/etc/hostapd/hostapd-wlan0.conf";

constexpr const char *kPlacedNames[] = {"VelmUpgrade.tar", "VelmUpgrade.tar.gz", "VelmUpgradePackages",
                                        "VelmUpgradeIndexdb.tgz"};

// A package with payloads to place (and no VERSION: checking it would fail).
void put_payloads() {
    write_file(std::string(kPackageDir) + "/hda1.tgz", "archive");
    write_file(std::string(kPackageDir) + "/packages/p.spk", "p");
    write_file(std::string(kPackageDir) + "/indexdb.tgz", "index");
}

void expect_nothing_placed() {
    for (const char *name : kPlacedNames) EXPECT_FALSE(exists(std::string("/volume1/") + name)) << name;
    EXPECT_TRUE(exists(std::string(kPackageDir) + "/hda1.tgz"));
    EXPECT_TRUE(exists(std::string(kPackageDir) + "/packages/p.spk"));
}

// Whether the migration runner selected the row of that build ("<location>
// update config for version: <build>", not the failure line of a step).
bool row_ran(int build) {
    const std::string message = " update config for version: " + std::to_string(build);
    for (const auto &l : velm::test::syslog_lines()) {
        const size_t at = l.text.find(' ');
        if (at != std::string::npos && l.text.compare(at, std::string::npos, message) == 0) return true;
    }
    return false;
}

std::string version_file(int build) {
    return "unique=\"velm_ppc_qx412\"\nmajorversion=\"4\"\nminorversion=\"3\"\nbuildphase=\"0\"\nbuildnumber=\"" +
           std::to_string(build) +
           "\"\nextractsize=\"100\"\npackageextractsize=\"10\"\nindexdbextractsize=\"1\"\n"
           "velmtromekimgextractsize=\"1\"\n";
}

}  // namespace

TEST(Entry, HelpPrintsUsageAfterTheStartRecords) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_updater({"updater", "-h"}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kHelp);
    EXPECT_EQ(read_file("/tmp/update.progress"), "A:0:      ");
    const std::string log = read_file("/var/log/velmupdate.log");
    EXPECT_NE(log.find("\tStart of the update...\n"), std::string::npos);
    EXPECT_TRUE(syslog_contains("updater:"));
    EXPECT_TRUE(syslog_contains("Start of the updater..."));
}

TEST(Entry, ProgramExitsWithZeroAfterHelp) {
    const auto r = velm::test::run({velm::test::build_artifact("updater"), "-h"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kHelp);
}

TEST(Entry, InvalidOptionsEndWithMinusOne) {
    struct Case {
        std::vector<std::string> args;
        const char *logged;
    } cases[] = {
        {{"updater", "-z"}, "updater: invalid option [z]"},
        {{"updater", "-g", "-v"}, "updater: invalid option [v]"},
        {{"updater", "-c"}, "updater: invalid option [c]"},
    };
    installed_from_disk();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.logged);
        EXPECT_EQ(run_updater(c.args), -1);
        EXPECT_TRUE(syslog_contains(c.logged));
        // No mode ran: the start record is the last one.
        EXPECT_EQ(progress(), "A:0:");
    }
}

TEST(Entry, OptionArgumentsAreCutToTheirBuffers) {
    installed_from_disk();
    const std::string volume = "/" + std::string(40, 'v');
    for (const char *option : {"-d", "-v", "-r"}) {
        SCOPED_TRACE(option);
        run_updater({"updater", option, volume, "-h"});
        EXPECT_EQ(std::string(gszVolumePath), volume.substr(0, 31));
    }

    // The version file path keeps 127 characters: the cut path is the file.
    const std::string versionFile = "/tmp/" + std::string(122, 'p');
    write_file(versionFile, "buildnumber=\"99999\"\n");
    EXPECT_EQ(run_updater({"updater", "-c", "before_vorqd_start", "-p", versionFile + "tail"}), 0);

    // The event name keeps 63 characters.
    const std::string event(70, 'e');
    EXPECT_EQ(run_updater({"updater", "-c", event, "-p", versionFile}), -1);
    EXPECT_TRUE(syslog_contains(std::string(63, 'e')));
    EXPECT_FALSE(syslog_contains(std::string(64, 'e')));
}

TEST(Entry, DiskCheckWinsOverConfigUpgrade) {
    installed_from_disk();  // not a network install: the disk check refuses
    write_file("/tmp/version", "buildnumber=\"99999\"\n");
    EXPECT_EQ(run_updater({"updater", "-c", "before_service_start", "-p", "/tmp/version", "-d", "/volume1/pkg"}), -1);
    EXPECT_TRUE(syslog_contains("Bad parameters: is network install: 0"));
    EXPECT_FALSE(syslog_contains("Original info before upgrade"));
}

TEST(Entry, ConfigUpgradeNeedsAVersionFile) {
    installed_from_disk();
    EXPECT_EQ(run_updater({"updater", "-c", "before_service_start"}), -1);
    EXPECT_EQ(progress(), "A:0:");
}

// -c runs the boot-event table even after a step of the versioned one
// failed, and reports the failure.
TEST(Entry, ConfigUpgradeRunsBothTablesAndReportsAFailure) {
    installed_from_disk();
    write_file("/tmp/version", "buildnumber=\"99999\"\n");
    write_file(std::string(kManutilConf) + "/keep", "x");  // a folder: the versioned step cannot remove it
    write_file(kWirelessConf, "x");
    EXPECT_EQ(run_updater({"updater", "-c", "all", "-p", "/tmp/version"}), -1);
    EXPECT_TRUE(syslog_contains("Failed to update [/usr/velm/etc/manutil.conf]"));
    EXPECT_FALSE(exists(kWirelessConf));
    EXPECT_EQ(progress(), "A:0:");
}

TEST(DiskCheck, RefusedOutsideANetworkInstall) {
    installed_from_disk();
    const auto mount = install_fake("/bin/mount");
    EXPECT_EQ(run_updater({"updater", "-d", "/volume1/pkg"}), -1);
    EXPECT_TRUE(syslog_contains("Bad parameters: is network install: 0"));
    EXPECT_TRUE(mount.calls().empty());
}

TEST(DiskCheck, ComparesTheSystemOnDiskWithThePackage) {
    struct Case {
        const char *name;
        int installedBuild;  // 0: nothing installed; negative: a 4.2 system
        int result;
    } cases[] = {
        {"nothing installed", 0, 0},
        {"equal build allowed", 4410, 0},
        {"older package", 4420, 10},
        // The check runs on a network install: an installed 4.2 may go
        // straight to the package (an ordinary update would ask for 4.3).
        {"installed 4.2", -4400, 0},
    };
    set_model(true);
    install_fake("/bin/umount");
    const auto mount = install_fake("/bin/mount");
    write_file("/volume1/pkg/VERSION", version_file(4410));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        velm::test::remove_path("/tmpRoot");
        if (c.installedBuild) {
            write_file("/tmpRoot/etc.defaults/velminfo.conf", "unique=\"velm_ppc_qx412\"\n");
            std::string installed = version_file(std::abs(c.installedBuild));
            if (c.installedBuild < 0) installed.replace(installed.find("minorversion=\"3\""), 16, "minorversion=\"2\"");
            write_file("/tmpRoot/etc.defaults/VERSION", installed);
        }
        EXPECT_EQ(run_updater({"updater", "-d", "/volume1/pkg"}), c.result);
    }
    ASSERT_FALSE(mount.calls().empty());
    EXPECT_EQ(mount.calls()[0], (std::vector<std::string>{"/bin/mount", "-t", "ubifs", "ubi0:rootfs", "/tmpRoot"}));
}

TEST(DiskCheck, MountsTheSystemDeviceOnModelsWithoutUbi) {
    set_model(false);
    const auto mount = install_fake("/bin/mount");
    const auto umount = install_fake("/bin/umount");
    write_file("/volume1/pkg/VERSION", version_file(4410));
    write_file("/tmpRoot/etc.defaults/velminfo.conf", "unique=\"velm_ppc_qx412\"\n");
    write_file("/tmpRoot/etc.defaults/VERSION", version_file(4420));
    EXPECT_EQ(run_updater({"updater", "-d", "/volume1/pkg"}), 10);
    ASSERT_EQ(mount.calls().size(), 1u);
    EXPECT_EQ(mount.calls()[0], (std::vector<std::string>{"/bin/mount", "/dev/sda1", "/tmpRoot"}));
    ASSERT_EQ(umount.calls().size(), 1u);
    EXPECT_EQ(umount.calls()[0], (std::vector<std::string>{"/bin/umount", "-f", "/tmpRoot"}));
}

TEST(DiskCheck, FailedSystemMountGivesFive) {
    set_model(false);
    install_fake("/bin/mount", "exit 32");
    install_fake("/bin/umount");
    EXPECT_EQ(run_updater({"updater", "-d", "/volume1/pkg"}), 5);
    EXPECT_TRUE(syslog_contains("fail to mount root partition at /tmpRoot"));
}

TEST(Update, GroupUpdateSucceedsWithoutPackageChecks) {
    set_model(true);
    installed_from_disk();
    make_dir(std::string(kPackageDir) + "/@backup/old");
    // The script's own exit status does not matter, only that it started.
    write_file(std::string(kPackageDir) + "/uboot_do_upd.sh", "touch /tmp/script-ran; exit 3\n");
    put_payloads();
    write_file("/etc.defaults/VERSION", "buildnumber=\"99999\"\n");
    write_file(kManutilConf, "x");
    EXPECT_EQ(run_updater({kUpdaterPath, "-g"}), 0);
    EXPECT_EQ(progress(), "R:0:");
    EXPECT_TRUE(exists("/tmp/script-ran"));
    expect_nothing_placed();
    EXPECT_TRUE(exists(kManutilConf));  // no migration
    EXPECT_FALSE(syslog_contains("Original info before upgrade"));
    // A backup folder this run neither made nor used is not its to remove.
    EXPECT_TRUE(exists(std::string(kPackageDir) + "/@backup/old"));
    EXPECT_EQ(std::string(gszUpdaterDir), kPackageDir);
    const std::string log = read_file("/var/log/velmupdate.log");
    EXPECT_NE(log.find("\tCongratulation!! The update has been completed!!\n"), std::string::npos);
    EXPECT_FALSE(syslog_contains("Skip bootloader update"));
}

// The ordinary update migrates with the versioned table only, for every
// boot event at once, and not on a network install. An installed version
// that cannot be read skips the migration (the last record is then C 0).
// A backup folder the run neither made nor used (no flash patch here) stays
// in every case.
TEST(Update, MigrationOutcomeNeverFailsTheUpdate) {
    struct Case {
        const char *name;
        bool fromDisk;
        const char *installedVersion;  // null: unreadable
        const char *lastRecord;
        bool migrated;
    } cases[] = {
        {"installed version unreadable", true, nullptr, "C:0:", false},
        {"network install", false, "buildnumber=\"4402\"\n", "R:0:", false},
        {"migration ran", true, "buildnumber=\"4402\"\n", "R:0:", true},
    };
    set_model(true);
    make_dir(kPackageDir);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        velm::test::remove_path("/initrd");
        if (c.fromDisk) installed_from_disk();
        velm::test::remove_path("/etc.defaults/VERSION");
        if (c.installedVersion) write_file("/etc.defaults/VERSION", c.installedVersion);
        make_dir(std::string(kPackageDir) + "/@backup/old");
        write_file(kManutilConf, "x");
        write_file(kWirelessConf, "x");
        EXPECT_EQ(run_updater({kUpdaterPath, "-r", "/volume1"}), 0);
        EXPECT_EQ(progress(), c.lastRecord);
        EXPECT_TRUE(exists(std::string(kPackageDir) + "/@backup/old"));
        EXPECT_EQ(exists(kManutilConf), !c.migrated);
        EXPECT_TRUE(exists(kWirelessConf));  // never the boot-event table
        // Rows for 4402 (before the network starts) and 4403 (before the
        // services start) both run: the event is "all".
        EXPECT_EQ(row_ran(4402), c.migrated);
        EXPECT_EQ(row_ran(4403), c.migrated);
    }
}

TEST(Update, FailuresEndWithTheNegatedResult) {
    struct Case {
        const char *name;
        std::string argv0;
        int result;
        const char *lastRecord;
        const char *logged;
    } cases[] = {
        {"package directory missing", "/no/such/dir/updater", 3, "A:-3:",
         "fail to chdir, errno = 2, No such file or directory"},
        {"program path too long", "/" + std::string(300, 'd') + "/updater", 3, "A:-3:",
         "fail to chdir, errno = 36, File name too long"},
        {"package without VERSION", kUpdaterPath, 7, "A:-7:", "fail to analyze, error = 7"},
    };
    set_model(true);
    installed_from_disk();
    make_dir(kPackageDir);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run_updater({c.argv0}), c.result);
        EXPECT_EQ(progress(), c.lastRecord);
        EXPECT_TRUE(syslog_contains(c.logged));
        EXPECT_NE(read_file("/var/log/velmupdate.log")
                      .find("\tFailed to accomplish the update! (errno = " + std::to_string(c.result) + ")\n"),
                  std::string::npos);
    }
}

TEST(Update, ProgramWithoutPathUsesUpgradeFolderOnTheVolume) {
    set_model(true);
    installed_from_disk();
    make_dir("/volume2/@upgrade");
    EXPECT_EQ(run_updater({"updater", "-g", "-v", "/volume2"}), 0);
    EXPECT_EQ(std::string(gszUpdaterDir), "/volume2/@upgrade");
    EXPECT_TRUE(syslog_contains("Skip bootloader update, no uboot_do_upd.sh exists"));
}

// A program path relative to the working directory names the package
// folder only until the driver changes into it: the folder must be made
// absolute then, for every later look-up by name.
TEST(Update, RelativeProgramPathGivesAnAbsolutePackageFolder) {
    set_model(true);
    installed_from_disk();
    write_file(std::string(kPackageDir) + "/uboot_do_upd.sh", "pwd > /tmp/script-dir\n");
    const struct {
        const char *argv0, *startDir;
    } cases[] = {{"./updater", kPackageDir}, {"@upgrade/updater", "/volume1"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.argv0);
        velm::test::remove_path("/tmp/script-dir");
        ASSERT_EQ(chdir(c.startDir), 0);
        EXPECT_EQ(run_updater({c.argv0, "-g"}), 0);
        EXPECT_EQ(std::string(gszUpdaterDir), kPackageDir);
        EXPECT_EQ(read_file("/tmp/script-dir"), std::string(kPackageDir) + "\n");
        char cwd[256] = "";
        EXPECT_STREQ(getcwd(cwd, sizeof cwd), c.startDir);  // given back at the end
        ASSERT_EQ(chdir("/"), 0);
    }
}

TEST(Update, MtdDriverBufferCallFailures) {
    struct Case {
        const char *name;
        const char *fault;
        int result;
        const char *lastRecord;
    } cases[] = {
        {"allocation refused", "syscall405\t\t1\t12\n", 23, "A:-23:"},
        // A refused release turns a success into a failure.
        {"release refused", "syscall405\t\t2\t5\n", 23, "R:-23:"},
        {"kernel with the call", "syscall405\t\t0\t-1\n", 0, "R:0:"},
    };
    set_model(true);
    installed_from_disk();
    make_dir(kPackageDir);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file("/.sandbox/platform/faults", c.fault);
        velm::test::remove_path("/.sandbox/platform/tries");
        velm::test::remove_path("/tmp/update.message");
        EXPECT_EQ(run_updater({kUpdaterPath, "-g"}), c.result);
        EXPECT_EQ(progress(), c.lastRecord);
        if (c.result) {
            EXPECT_EQ(read_file("/tmp/update.message"),
                      "extramsg=\"Please reboot the system and upgrade immediately.\"\n");
        }
    }
}

// Models without UBI get the flash patch: a package with a new kernel image.
class FlashUpdate : public testing::Test {
protected:
    void SetUp() override {
        set_model(false);
        installed_from_disk();
        velm::sim::build_flash(velm::sim::sample_flash());
        original_ = read_file("/dev/mtd1");
        write_file(std::string(kPackageDir) + "/zImage", image_);
        write_file("/etc.defaults/VERSION", "buildnumber=\"99999\"\n");
    }

    std::string original_;
    const std::string image_ = velm::sim::image_bytes("new kernel", 0x1E0000);
};

TEST_F(FlashUpdate, WritesTheImageAndDropsTheBackup) {
    EXPECT_EQ(run_updater({kUpdaterPath, "-r", "/volume1"}), 0);
    EXPECT_EQ(progress(), "R:0:");
    EXPECT_EQ(read_file("/dev/mtd1").substr(0, image_.size()), image_);
    EXPECT_EQ(velm::sim::read_fis_directory()[1].data_length, image_.size());
    EXPECT_FALSE(exists(std::string(kPackageDir) + "/@backup"));
}

TEST_F(FlashUpdate, FailedWriteRollsBackUnlessGroupUpdate) {
    struct Case {
        const char *flag;
        bool restored;
    } cases[] = {{"-r", true}, {"-g", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flag);
        velm::sim::build_flash(velm::sim::sample_flash());
        write_file("/.sandbox/platform/faults", "write\t/dev/mtd1\t0\t5\n");
        velm::test::remove_path("/.sandbox/platform/tries");
        EXPECT_EQ(run_updater({kUpdaterPath, c.flag, "/volume1"}), 20);
        EXPECT_EQ(progress(), "P:-20:");
        EXPECT_EQ(read_file("/dev/mtd1") == original_, c.restored);
        EXPECT_FALSE(exists(std::string(kPackageDir) + "/@backup"));
    }
}

// A group update writes the flash without a backup; a recovery run backs
// every partition up first (P 30 to 55). Neither checks the package (no
// A 100), places a payload (no C 70) or copies the system images; only the
// recovery run migrates the configuration.
TEST_F(FlashUpdate, GroupAndRecoveryRunsPatchTheFlashAndPlaceNothing) {
    struct Case {
        std::vector<std::string> args;
        bool backup, migrated;
    } cases[] = {
        {{kUpdaterPath, "-g"}, false, false},
        {{kUpdaterPath, "-r", "/volume1"}, true, true},
    };
    const auto mount = install_fake("/bin/mount");
    install_fake("/bin/umount");
    put_payloads();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[1]);
        velm::sim::build_flash(velm::sim::sample_flash());
        write_file(kManutilConf, "x");
        velm::test::ProgressRecords records;
        EXPECT_EQ(run_updater(c.args), 0);
        std::vector<velm::test::ProgressStep> steps = {record('A', 0), record('A', 10), record('P', 0),
                                                       record('P', 10), record('P', 20)};
        for (int value = 30; c.backup && value <= 55; value += 5) steps.push_back(record('P', value));
        steps.insert(steps.end(), {record('P', 60), rising('P', 60, 100), record('P', 100), record('C', 0),
                                   record('C', 100), record('R', 0)});
        EXPECT_TRUE(follows(records.take(), steps));
        EXPECT_EQ(read_file("/dev/mtd1").substr(0, image_.size()), image_);
        expect_nothing_placed();
        EXPECT_TRUE(mount.calls().empty());
        EXPECT_EQ(exists(kManutilConf), !c.migrated);
    }
}

// The update ends before anything is written when the FIS directory has no
// record to plan against (a failed read) or when the plan fails.
TEST_F(FlashUpdate, UnreadableDirectoryOrFailedPlanEndsBeforeTheWrite) {
    struct Case {
        const char *name;
        bool emptyDirectory;
        size_t imageSize;
        int result;
        const char *lastRecord;
        const char *logged;
    } cases[] = {
        {"empty FIS directory", true, image_.size(), 18, "P:-18:", "fail to get partition info"},
        {"images larger than the flash", false, 9 << 20, 19, "P:-19:", "fail to initialize patch info "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        velm::sim::build_flash(velm::sim::sample_flash());
        if (c.emptyDirectory) {
            ASSERT_EQ(VELMMTDUnlock("/dev/mtd5"), 0);
            ASSERT_EQ(VELMMTDErasePartition("/dev/mtd5"), 0);
        }
        write_file(std::string(kPackageDir) + "/zImage", velm::sim::image_bytes("new kernel", c.imageSize));
        EXPECT_EQ(run_updater({kUpdaterPath, "-r", "/volume1"}), c.result);
        EXPECT_EQ(progress(), c.lastRecord);
        EXPECT_TRUE(syslog_contains(c.logged));
        EXPECT_EQ(read_file("/dev/mtd1"), original_);
        EXPECT_FALSE(exists(std::string(kPackageDir) + "/@backup"));
    }
}
