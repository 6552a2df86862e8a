/*
 * Tests the helpers that mount and unmount the root partition and the cleanup of placed upgrade
 * files. Scripts stand in for mkdir, mount and umount, so their exit codes can be chosen and their
 * exact arguments compared. The helpers hand a program's exit status back to the caller, and 0
 * means success.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sandbox.h"
#include "updater/internal.h"
#include "velm/updater/placement.h"

using velm::test::exists;
using velm::test::install_fake;
using velm::test::make_dir;
using velm::test::syslog_contains;
using velm::test::write_file;
using Args = std::vector<std::string>;

// Mounting is skipped only when the table lists this device at this path; another device at the
// same path does not count. The directory is made in every row, even when no mount follows.
TEST(MountRoot, MakesTheMountPointAndMountsUnlessAlreadyThere) {
    struct Case {
        const char *name;
        const char *mountTable;  // /proc/mounts
        const char *mountScenario;
        int result;
        bool mountRuns;
        const char *logged;
    } cases[] = {
        {"mounts", "", "exit 0", 0, true, nullptr},
        {"mount fails", "", "exit 32", 32, true, "mount root partition failed. devPath=/dev/sda1, path=/tmpRoot"},
        {"already mounted", "/dev/sda1 /tmpRoot ext4 rw 0 0\n", "exit 0", 0, false,
         "already mounted. dev=/dev/sda1, path=/tmpRoot"},
        {"another device there", "/dev/sdb1 /tmpRoot ext4 rw 0 0\n", "exit 0", 0, true, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Removed each round, so that finding the directory later proves that this call made it.
        velm::test::remove_path("/tmpRoot");
        write_file("/proc/mounts", c.mountTable);
        auto mount = install_fake("/bin/mount", c.mountScenario);
        EXPECT_EQ(UPDTMountRoot("/dev/sda1", "/tmpRoot"), c.result);
        EXPECT_TRUE(exists("/tmpRoot"));
        if (c.mountRuns) {
            ASSERT_EQ(mount.calls().size(), 1u);
            EXPECT_EQ(mount.calls()[0], (Args{"/bin/mount", "/dev/sda1", "/tmpRoot"}));
        } else {
            EXPECT_TRUE(mount.calls().empty());
        }
        if (c.logged) {
            EXPECT_TRUE(syslog_contains(c.logged));
        }
    }
}

// The status of mkdir becomes the result, and mount must not run without its mount point.
TEST(MountRoot, FailedDirectoryStopsBeforeMounting) {
    install_fake("/bin/mkdir", "exit 1");
    auto mount = install_fake("/bin/mount");
    EXPECT_EQ(UPDTMountRoot("/dev/sda1", "/tmpRoot"), 1);
    EXPECT_TRUE(syslog_contains("fail to make directory :/tmpRoot"));
    EXPECT_TRUE(mount.calls().empty());
}

TEST(MountRoot, PathsWithShellTextStayArguments) {
    auto mount = install_fake("/bin/mount");
    EXPECT_EQ(UPDTMountRoot("/dev/sda1; touch /tmp/owned", "/tmp/mnt point"), 0);
    EXPECT_TRUE(exists("/tmp/mnt point"));
    EXPECT_FALSE(exists("/tmp/owned"));
    // The device text arrives as one argument, semicolon included, and the space in the path does
    // not split it.
    EXPECT_EQ(mount.calls().at(0), (Args{"/bin/mount", "/dev/sda1; touch /tmp/owned", "/tmp/mnt point"}));
}

TEST(Umount, ForcesAndGivesTheExitStatus) {
    auto umount = install_fake("/bin/umount", "exit 16");
    EXPECT_EQ(UPDTUmount("/tmpRoot"), 16);
    EXPECT_EQ(umount.calls().at(0), (Args{"/bin/umount", "-f", "/tmpRoot"}));
    // A killed program has no exit code of its own; reading only the exit status bits would give 0
    // and look like success.
    install_fake("/bin/umount", "kill -9 $$");
    EXPECT_NE(UPDTUmount("/tmpRoot"), 0);  // killed is no success
}

TEST(RemoveUpgradeFiles, RemovesWhatWasPlacedAndNothingElse) {
    strcpy(gszVolumePath, "/volume1");
    for (const char *name : {"VelmUpgrade.tar", "VelmUpgrade.tar.gz", "VelmUpgradeIndexdb.tgz",
                             "VelmUpgradeVelmtromekImg.tgz", "VelmUpgradePackages/a/b", "keep.txt"})
        write_file(std::string("/volume1/") + name, "x");
    UPDTRemoveUpgradeFiles();
    for (const char *name : {"VelmUpgrade.tar", "VelmUpgrade.tar.gz", "VelmUpgradeIndexdb.tgz",
                             "VelmUpgradeVelmtromekImg.tgz", "VelmUpgradePackages"})
        EXPECT_FALSE(exists(std::string("/volume1/") + name)) << name;
    EXPECT_TRUE(exists("/volume1/keep.txt"));
    // Nothing placed: nothing to remove, nothing logged.
    UPDTRemoveUpgradeFiles();
    // A second call on a volume already cleared must stay quiet, so absent files are no error.
    EXPECT_FALSE(syslog_contains("fail"));
}
