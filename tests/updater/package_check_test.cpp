/*
 * Tests the checks that decide whether an update package may be installed: room on the system
 * partition, versions, model and room on the data volumes. Helpers lay out the package, the
 * installed system, simulated disks and tmpfs volumes, and the tests then call the size check
 * alone or CheckPackageSize, which combines the checks. The order of those checks is part of what
 * is tested, since the first failure decides the returned code: system partition size comes before
 * the versions, and the versions before the model. Space failures also leave a message file for
 * the user.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "sandbox.h"
#include "raid_support.h"
#include "updater/internal.h"
#include "velm/updater/checks.h"

using velm::test::exists;
using velm::test::install_fake;
using velm::test::make_dir;
using velm::test::read_file;
using velm::test::remove_path;
using velm::test::syslog_contains;
using velm::test::write_file;
namespace raid = velm::test::raid;
using Args = std::vector<std::string>;

namespace {

constexpr char kPackageDir[] = "/tmp/package";
constexpr char kUnique[] = "velm_ppc_qx412";
constexpr char kMessageFile[] = "/tmp/update.message";
// Compared with the whole message file, so the wording, the quotes and the final newline all
// count.
constexpr char kNoSystemSpace[] =
    "extramsg=\"System volume is insufficient to extract upgrade patch, please backup all files and restore to "
    "factory default.\"\n";

// The version is fixed at 4.3.0, so the build number alone decides which side is newer: build 1001
// against 1000 is 4.3.0.1001 against 4.3.0.1000.
std::string version_keys(int build) {
    return "majorversion=\"4\"\nminorversion=\"3\"\nbuildphase=\"0\"\nbuildnumber=\"" + std::to_string(build) + "\"\n";
}

// The unpacked package in gszUpdaterDir; sizes in KB.
void package(int build, const std::string &unique = kUnique, long long extractKB = 100, long long packagesKB = 1000) {
    write_file(std::string(kPackageDir) + "/VERSION",
               "unique=\"" + unique + "\"\n" + version_keys(build) + "extractsize=\"" + std::to_string(extractKB) +
                   "\"\npackageextractsize=\"" + std::to_string(packagesKB) +
                   "\"\nindexdbextractsize=\"1\"\nvelmtromekimgextractsize=\"1\"\n");
    // CheckPackageSize gets no path argument and finds the package through this global, so it must
    // be set before the call.
    strcpy(gszUpdaterDir, kPackageDir);
}

// An installed system below a root ("" for the running one).
void system_at(const std::string &root, int build, const std::string &unique = kUnique) {
    // The root is put directly in front of the path: "/tmpRoot" gives
    // /tmpRoot/etc.defaults/VERSION.
    write_file(root + "/etc.defaults/VERSION", version_keys(build));
    write_file(root + "/etc.defaults/velminfo.conf", "unique=\"" + unique + "\"\n");
}

// The running system of a RAID (or plain) model with a roomy system partition.
void appliance(int build = 1000, bool raidModel = true, const std::string &extra = "") {
    raid::write_defaults("unique=\"" + std::string(kUnique) + "\"\n" + extra, raidModel);
    write_file("/etc.defaults/VERSION", version_keys(build));
    // 524288 KB is far above the 100 KB default package plus the 10240 KB reserve, so the system
    // partition passes unless a test replaces md0. Plain models get no disk here and need
    // system_disk or make_disk.
    if (raidModel) raid::make_disk("md0", 1 << 20);  // 512 MiB
}

// Data volumes: tmpfs mounts of exact sizes, listed in the mount table in
// this order.
struct Volume {
    const char *path;
    int freeKB;  // a multiple of 4 (pages)
    bool readWrite = true;
};

// Keeps the mounts for as long as the object lives, so it must stay in scope during the check. The
// mount table file is rewritten by each new object and is not restored at the end.
class Volumes {
public:
    explicit Volumes(const std::vector<Volume> &volumes) {
        std::string table;
        for (const auto &v : volumes) {
            make_dir(v.path);
            const std::string size = "size=" + std::to_string(v.freeKB) + "k";
            // A constructor cannot use the ASSERT macros, so a failed mount is recorded as a test
            // failure and the volume is left out of both the table and the cleanup list.
            if (mount("tmpfs", v.path, "tmpfs", 0, size.c_str()) != 0) {
                ADD_FAILURE() << "mount " << v.path << ": " << strerror(errno);
                continue;
            }
            mounted_.push_back(v.path);
            // Read-only exists only in the table: the tmpfs itself is mounted with flags 0 and
            // stays writable.
            table += std::string("tmpfs ") + v.path + " tmpfs " + (v.readWrite ? "rw" : "ro") + ",relatime 0 0\n";
        }
        // Written for an empty list too, which gives a readable table without data volumes.
        write_file("/proc/mounts", "rootfs / rootfs rw 0 0\n" + table);
    }
    ~Volumes() {
        // A lazy unmount succeeds even if something still holds the volume, so the next case can
        // mount on the same path.
        for (const auto &path : mounted_) umount2(path.c_str(), MNT_DETACH);
    }

private:
    std::vector<std::string> mounted_;
};

// A log that does not exist reads as empty, so a search in it simply finds nothing.
std::string update_log() { return exists("/var/log/velmupdate.log") ? read_file("/var/log/velmupdate.log") : ""; }

// A plain system disk "/dev/hda" with partitions 1 and 3 (sectors), made by
// the fake sfdisk itself.
void system_disk(uint64_t part1Sectors, uint64_t part3Start) {
    // Making the disk anew gives an empty partition table, so partitions of an earlier case do not
    // remain. 4 << 20 sectors are 2 GiB.
    raid::make_disk("hda", 4 << 20);
    for (const auto &args : {Args{"/sbin/sfdisk", "-N1", "-o256", "-z" + std::to_string(part1Sectors), "-t83", "/dev/hda"},
                             Args{"/sbin/sfdisk", "-N3", "-o" + std::to_string(part3Start), "-z1000", "-t83", "/dev/hda"}})
        ASSERT_EQ(velm::test::run(args).status, 0);
}

}  // namespace

TEST(SysPartitionSize, DeviceMustHoldTheSystemWithTenMegabytesToSpare) {
    appliance();
    // The limit is the package's 10000 KB plus 10240 KB: 20239 KB is refused and 20240 KB
    // accepted. The first dual-head case gives md0 ample room and is still refused, which proves
    // that only velmboot4 counts there.
    struct Case {
        const char *name;
        bool dualHead;
        long long md0KB, boot4KB;  // 0: no such device
        bool fits;
        const char *logged;
    } cases[] = {
        {"one KB short", false, 10000 + 10239, 0, false, "System Partition is not sufficient. (20239 < 20240)"},
        {"just enough", false, 10000 + 10240, 0, true, nullptr},
        {"dual head reads its own device", true, 1 << 20, 10000 + 10239, false, "(20239 < 20240)"},
        {"dual head enough", true, 0, 10000 + 10240, true, nullptr},
        {"device missing", false, 0, 0, false, "Failed to open [/dev/md0]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        raid::write_defaults(c.dualHead ? "support_dual_head=\"yes\"\n" : "");
        // Both devices are removed first, or one left by an earlier case would stand in for a
        // device that should be missing.
        remove_path("/dev/md0");
        remove_path("/dev/velmboot4");
        // Disks are made in sectors of 512 bytes, hence two for each KB.
        if (c.md0KB) raid::make_disk("md0", c.md0KB * 2);
        if (c.boot4KB) raid::make_disk("velmboot4", c.boot4KB * 2);
        EXPECT_EQ(UPDTCheckSysPartitionSize(10000), c.fits ? 1 : 0);
        if (c.logged) {
            EXPECT_TRUE(syslog_contains(c.logged));
        }
    }
}

TEST(SysPartitionSize, SizeRequestFailureIsNoRoom) {
    appliance();
    velm::test::inject_fault("BLKGETSIZE64", "/dev/md0", 0, EIO);
    // Asks for 0 KB on a 512 MiB device, so the refusal can only come from the failed size
    // request.
    EXPECT_EQ(UPDTCheckSysPartitionSize(0), 0);
    EXPECT_TRUE(syslog_contains("Failed to ioctl get size [BLKGETSIZE64]"));
}

TEST(SysPartitionSize, UbiModelAlwaysFits) {
    gIsUbifsRoot = 1;
    // No disk is set up and the size asked for is absurdly large, so the answer cannot depend on a
    // measured device.
    EXPECT_EQ(UPDTCheckSysPartitionSize(1LL << 40), 1);
}

TEST(SysPartitionSize, PlainDiskCountsPartitionOneOrTheResizedSize) {
    appliance(1000, false);
    raid::install_sfdisk();
    // Normally the size is half the sectors: 1000000 gives 500000 KB. The two early layouts count
    // as 361431 KB instead, provided partition 3 starts at 1333332 or later; one sector earlier,
    // 530082 falls back to 265041 KB.
    struct Case {
        const char *name;
        uint64_t part1Sectors, part3Start;
        long long sizeKB;
        const char *logged;
    } cases[] = {
        {"early layout 530082", 530082, 1333332, 361431, nullptr},
        {"early layout 273042", 273042, 1333332, 361431, nullptr},
        {"other size", 1000000, 1333332, 500000, nullptr},
        {"partition 3 too early", 530082, 1333331, 265041, "System Partition is not resizeable. (1333331)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        system_disk(c.part1Sectors, c.part3Start);
        EXPECT_EQ(UPDTIsSysPartitionResizable(c.part1Sectors), c.sizeKB == 361431 ? 1 : 0);
        // The pair pins the limit to one KB. With 361431 KB, a package of 351191 needs exactly
        // 361431 and fits, while 351192 needs 361432 and does not.
        EXPECT_EQ(UPDTCheckSysPartitionSize(c.sizeKB - 10240), 1);
        EXPECT_EQ(UPDTCheckSysPartitionSize(c.sizeKB - 10239), 0);
        if (c.logged) {
            EXPECT_TRUE(syslog_contains(c.logged));
        }
    }
    EXPECT_TRUE(syslog_contains("System Partition is not sufficient. (361431 < 361432)"));
}

TEST(SysPartitionSize, UnreadablePartitionTableIsNoRoom) {
    appliance(1000, false);
    raid::install_sfdisk();
    raid::make_disk("hda", 4 << 20);
    EXPECT_EQ(UPDTCheckSysPartitionSize(0), 0);
    EXPECT_TRUE(syslog_contains("RCPartitionConfigs(/dev/hda1) failed"));
    // With partition 1 in place the first lookup can succeed, and the missing partition 3 becomes
    // the failure that is reported.
    ASSERT_EQ(velm::test::run({"/sbin/sfdisk", "-N1", "-o256", "-z530082", "-t83", "/dev/hda"}).status, 0);
    EXPECT_EQ(UPDTIsSysPartitionResizable(530082), 0);
    EXPECT_TRUE(syslog_contains("RCPartitionConfigs(/dev/hda3) failed"));
}

TEST(CheckPackageSize, FillsTheRecordWhenEveryCheckPasses) {
    appliance();
    package(1001);
    Volumes volumes({{"/volume1", 2004}});
    UPDT_PATCH_VERSION patch;
    // Filled with a pattern so that the fields compared below must have been written by the call.
    memset(&patch, 0x5A, sizeof(patch));
    EXPECT_EQ(CheckPackageSize(0, &patch), 0);
    EXPECT_STREQ(patch.unique, kUnique);
    EXPECT_EQ(patch.buildnumber, 1001);
    EXPECT_EQ(patch.extractsize, 100);
    EXPECT_EQ(patch.packageextractsize, 1000);
    EXPECT_TRUE(syslog_contains("[CheckPackageSize] Find [1] internal volume, external volume count= [0]"));
    EXPECT_TRUE(syslog_contains("CheckPackageSize, err=0"));
    EXPECT_FALSE(exists(kMessageFile));
}

TEST(CheckPackageSize, VersionChecksComeBeforeTheModel) {
    // The package is build 1001 in each case. Code 10 means it is not newer than the running
    // system, 12 that it is for another model; when both apply, 10 wins. Model names are compared
    // without regard to case.
    struct Case {
        const char *name;
        int systemBuild;
        const char *packageUnique;
        int result;
        bool versionsPassed;
    } cases[] = {
        {"other model, not newer", 1001, "velm_ppc_other", 10, false},
        {"other model, newer", 1000, "velm_ppc_other", 12, true},
        {"same model in other case", 1000, "VELM_PPC_QX412", 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, because a line from an earlier one would look like passed version
        // checks.
        remove_path("/var/log/velmupdate.log");
        appliance(c.systemBuild);
        package(1001, c.packageUnique);
        Volumes volumes({{"/volume1", 2004}});
        UPDT_PATCH_VERSION patch{};
        EXPECT_EQ(CheckPackageSize(0, &patch), c.result);
        EXPECT_EQ(update_log().find("Upgrade from version 4.3.0.") != std::string::npos, c.versionsPassed);
    }
    EXPECT_TRUE(syslog_contains("Org Unique = [velm_ppc_qx412], New Unique=[velm_ppc_other]"));
}

TEST(CheckPackageSize, FirstFailingReadGivesItsCode) {
    appliance();
    UPDT_PATCH_VERSION patch{};
    // Points at the package directory without writing a VERSION there, so reading the package is
    // the first step to fail.
    strcpy(gszUpdaterDir, kPackageDir);
    EXPECT_EQ(CheckPackageSize(0, &patch), 7);  // no package VERSION
    package(1001);
    write_file("/etc.defaults/velminfo.conf", "supportraid=\"yes\"\n");  // model identity gone
    EXPECT_EQ(CheckPackageSize(0, &patch), 8);
}

TEST(CheckPackageSize, SmallSystemPartitionAsksForFactoryDefault) {
    appliance();
    package(1001, kUnique, 5000);
    // 15239 KB, one short of the 5000 + 10240 needed; the second disk below has exactly 15240.
    raid::make_disk("md0", (5000 + 10239) * 2);
    UPDT_PATCH_VERSION patch{};
    EXPECT_EQ(CheckPackageSize(0, &patch), 16);
    EXPECT_EQ(read_file(kMessageFile), kNoSystemSpace);
    EXPECT_EQ(update_log().find("Upgrade from version"), std::string::npos);  // stopped before the versions
    raid::make_disk("md0", (5000 + 10240) * 2);
    // With no data volume listed, the volume check has nothing to refuse and the result depends on
    // the system partition.
    Volumes volumes({});
    EXPECT_EQ(CheckPackageSize(0, &patch), 0);
}

TEST(CheckPackageSize, InternalVolumeNeedsRoomForTwiceThePackages) {
    // Free space must exceed twice the packages: for 1000 KB, 2000 free is refused and 2004
    // accepted. One internal volume with enough room suffices, and USB and eSATA volumes are not
    // measured. The message gives whole MB above the need: 2000 KB is 1.95 and shows as 2.00,
    // 10000 KB is 9.77 and shows as 10.00. The first count in the log includes the external
    // volumes, so one USB and two internal ones are logged as 3 and 1.
    struct Case {
        const char *name;
        long long packagesKB;
        std::vector<Volume> volumes;
        int result;
        const char *message;  // the MB figure asked for, null: no message
        const char *logged;
    } cases[] = {
        {"1900 KB free", 1000, {{"/volume1", 1900}}, 16, "2.00", "Find [1] internal volume, external volume count= [0]"},
        {"exactly twice", 1000, {{"/volume1", 2000}}, 16, "2.00", nullptr},
        {"more than twice", 1000, {{"/volume1", 2004}}, 0, nullptr, nullptr},
        {"rounded down plus one", 5000, {{"/volume1", 1900}}, 16, "10.00", nullptr},
        {"only USB and eSATA", 1000000, {{"/volumeUSB1/usbshare1-1", 4}, {"/volumeSATA1/satashare1-1", 4}}, 0,
         nullptr, nullptr},
        {"second internal has room", 1000,
         {{"/volumeUSB1/usbshare1-1", 4}, {"/volume1", 1900}, {"/volume2", 2004}}, 0, nullptr,
         "Find [3] internal volume, external volume count= [1]"},
        {"read-only volume is not offered", 1000, {{"/volume1", 4096, false}, {"/volume2", 1900}}, 16, "2.00",
         nullptr},
        {"no volume", 1000, {}, 0, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        appliance();
        package(1001, kUnique, 100, c.packagesKB);
        // Cases that pass expect no message file, so one left by an earlier refusal has to go.
        remove_path(kMessageFile);
        Volumes volumes(c.volumes);
        UPDT_PATCH_VERSION patch{};
        EXPECT_EQ(CheckPackageSize(0, &patch), c.result);
        if (c.message) {
            EXPECT_EQ(read_file(kMessageFile),
                      std::string("extramsg=\"Insufficient capacity for update. Please make sure the volume has at "
                                  "least ") + c.message + " MB available.\"\n");
        } else {
            EXPECT_FALSE(exists(kMessageFile));
        }
        if (c.logged) {
            EXPECT_TRUE(syslog_contains(c.logged));
        }
    }
    EXPECT_TRUE(syslog_contains("CheckPackageSize, err=-1"));
}

TEST(CheckPackageSize, UnreadableMountTableIsNoSpace) {
    appliance();
    package(1001);
    // Unlike a table that lists no volume, which passes, a table that cannot be read counts as a
    // lack of space.
    remove_path("/proc/mounts");
    UPDT_PATCH_VERSION patch{};
    EXPECT_EQ(CheckPackageSize(0, &patch), 16);
    EXPECT_TRUE(syslog_contains("Failed to enumerate file system path, errno="));
    EXPECT_TRUE(syslog_contains("CheckPackageSize, err=-1"));
}

TEST(CheckPackageSize, NetworkInstallChecksTheSystemOnDiskAndUnmounts) {
    // A disk with the same build is accepted here, although the same build on the running system
    // is refused; only a newer disk gives 10. The unmount is issued even if the mount failed or an
    // earlier check stopped before mounting. UBI models skip the disk altogether, so a newer build
    // on it does not matter.
    struct Case {
        const char *name;
        bool ubi;
        const char *mountScenario;
        int diskBuild;  // 0: no system on the disk
        const char *packageUnique;
        int result;
        int mounts, unmounts;
    } cases[] = {
        {"disk older", false, "exit 0", 1000, kUnique, 0, 1, 1},
        {"disk equal", false, "exit 0", 1001, kUnique, 0, 1, 1},
        {"disk newer", false, "exit 0", 1002, kUnique, 10, 1, 1},
        {"nothing on disk", false, "exit 0", 0, kUnique, 0, 1, 1},
        {"mount fails", false, "exit 32", 1000, kUnique, 5, 1, 1},
        {"earlier failure", false, "exit 0", 1000, "velm_ppc_other", 12, 0, 1},
        {"ubi model", true, "exit 0", 1002, kUnique, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        gIsUbifsRoot = c.ubi ? 1 : 0;
        appliance();
        package(1001, c.packageUnique);
        Volumes volumes({});
        // The fake mount attaches nothing, so the system on the disk is just files placed in
        // /tmpRoot; they must be cleared between cases.
        remove_path("/tmpRoot");
        if (c.diskBuild) system_at("/tmpRoot", c.diskBuild);
        // Installed anew for each case, and the returned object gives the recorded calls that are
        // counted below.
        auto mount = install_fake("/bin/mount", c.mountScenario);
        auto umount = install_fake("/bin/umount");
        UPDT_PATCH_VERSION patch{};
        EXPECT_EQ(CheckPackageSize(1, &patch), c.result);
        EXPECT_EQ(mount.calls().size(), static_cast<size_t>(c.mounts));
        if (c.mounts) {
            EXPECT_EQ(mount.calls()[0], (Args{"/bin/mount", "/dev/md0", "/tmpRoot"}));
        }
        ASSERT_EQ(umount.calls().size(), static_cast<size_t>(c.unmounts));
        if (c.unmounts) {
            EXPECT_EQ(umount.calls()[0], (Args{"/bin/umount", "-f", "/tmpRoot"}));
        }
    }
    EXPECT_TRUE(syslog_contains("fail to mount root partition at /tmpRoot"));
}
