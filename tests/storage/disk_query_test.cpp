/*
 * Checks what can be asked of a disk beyond its name: size, temperature, model, state, raw
 * sectors, its place in the swap list and the progress of a copy running on it. The tests build
 * fake devices and sysfs attributes, or status files under /tmp, and then call the query. Several
 * queries tell three outcomes apart: 1 for present, 0 for absent and -1 for failure. The swap
 * tests follow one list through two files, the setting in /etc/velminfo.conf and its cached copy
 * /tmp/swap_disks, which have to agree after a change. The copy tests use real processes, because
 * the status files name them by process id.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

#include "disk_fixture.h"
#include "local_user.h"
#include "sandbox.h"
#include "velm/core/error.h"
#include "velm/core/lock.h"
#include "velm/storage/disk.h"

using velm::test::exists;
using velm::test::read_file;
using velm::test::syslog_contains;
using velm::test::syslog_lines;
using velm::test::write_file;
namespace disks = velm::test::disks;

namespace {

// The low part of attribute 194's raw value is 0x2d, which is 45; the 0x1e further up is no part
// of the temperature. Attribute 190 says 40, so a test can tell which of the two was read.
constexpr char kHotDisk[] = "attr=194,0x22,112,100,0x1e0000002d\nattr=190,0x22,60,50,40\n";

// The port masks must be in place before a query that needs a disk's index or container.
class DiskQuery : public testing::Test {
protected:
    void SetUp() override { disks::write_port_masks(); }
};

TEST_F(DiskQuery, InfoOfAnInternalDisk) {
    // The 100 extra bytes are less than one sector of 512, so the reported size is 1048576 bytes,
    // or 2048 sectors.
    disks::make_disk("sdc", 1024 * 1024 + 100, kHotDisk);
    DISK_INFO *info = nullptr;
    // The path names partition 2, which the result records, while the device path and the other
    // values describe the whole disk. The call allocates the structure and the caller frees it.
    ASSERT_EQ(1, VELMDiskInfoGet("/dev/sdc2", &info));
    EXPECT_EQ(3, info->index);
    EXPECT_EQ(DISK_CONTAINER_INTERNAL, info->portBits);
    EXPECT_EQ(0, info->enclosure);
    EXPECT_EQ(2, info->partition);
    EXPECT_STREQ("/dev/sdc", info->szDevPath);
    EXPECT_STREQ("WDC WD40EFRX-68N32N0", info->szModel);
    EXPECT_EQ(1024u * 1024u, info->size);  // rounded down to whole sectors
    EXPECT_EQ(45, info->temperature);
    VELMDiskInfoFree(info);
    VELMDiskInfoFree(nullptr);
}

// A disk that has been pulled out is an ordinary event: the answer is 0, the outputs keep their
// old values and nothing is logged. The count of syslog lines is taken after the setup so that
// only the queries are measured.
TEST_F(DiskQuery, RemovedDiskIsAbsentWithoutMessages) {
    disks::make_absent_disk("sdb");
    const size_t before = syslog_lines().size();
    DISK_INFO *info = nullptr;
    EXPECT_EQ(0, VELMDiskInfoGet("sdb", &info));
    EXPECT_EQ(nullptr, info);
    uint64_t sectors = 7;
    EXPECT_EQ(0, VELMDiskSizeGet("/dev/sdb", &sectors));
    EXPECT_EQ(7u, sectors);
    EXPECT_EQ(0, VELMDiskIsExist("/dev/sdb"));
    EXPECT_EQ(before, syslog_lines().size());
}

TEST_F(DiskQuery, SizeAndExistence) {
    disks::make_disk("sda", 8 * 512, "");
    uint64_t sectors = 0;
    ASSERT_EQ(1, VELMDiskSizeGet("/dev/sda", &sectors));
    EXPECT_EQ(8u, sectors);
    EXPECT_EQ(1, VELMDiskIsExist("/dev/sda"));
    // sdx has no device at all. Asking for its size is an error, while asking whether it exists is
    // a plain no.
    EXPECT_EQ(-1, VELMDiskSizeGet("/dev/sdx", &sectors));
    EXPECT_EQ(0, VELMDiskIsExist("/dev/sdx"));
    EXPECT_EQ(-1, VELMDiskIsExist(nullptr));
    EXPECT_EQ(VELMERR_BAD_PARAMETERS, VLIBCErrGet());
    // The device still opens here and only the size request fails. That must come back as -1 and
    // not as an absent disk.
    velm::test::inject_fault("BLKGETSIZE64", "/dev/sda", 0, EIO);
    EXPECT_EQ(-1, VELMDiskSizeGet("/dev/sda", &sectors));
    EXPECT_TRUE(syslog_contains("Failed to ioctl /dev/sda"));
}

// Attribute 194 is preferred and 190 stands in when it is missing. With neither, or with a disk
// that is not running, the answer is -1, which differs from the 0 given for an implausible
// reading.
TEST_F(DiskQuery, TemperatureReadings) {
    struct Case {
        const char *desc, *state;
        int expected;
    } cases[] = {
        {kHotDisk, "running", 45},
        {"attr=190,0x22,60,50,38\n", "running", 38},  // no attribute 194
        {"attr=194,0x22,60,50,205\n", "running", 0},  // 201 and above read as 0
        {kHotDisk, "offline", -1},
        {"attr=1,0x0f,100,100,0\n", "running", -1},
    };
    for (const Case &c : cases) {
        disks::make_disk("sda", 4096, c.desc, "model", c.state);
        EXPECT_EQ(c.expected, VELMDiskTemperatureGet("/dev/sda")) << c.desc << c.state;
    }
}

TEST_F(DiskQuery, ModelNeedsTheDeviceAndItsAttribute) {
    disks::make_disk("sda", 4096, "", "ST4000VN008-2DR166");
    // A long model name is cut to fit and still counts as success: eight bytes hold ST4000V and
    // the terminator.
    char model[8];
    ASSERT_EQ(0, VELMDiskLnxDiskGetModel("/dev/sda", model, sizeof model));
    EXPECT_STREQ("ST4000V", model);
    EXPECT_EQ(-1, VELMDiskLnxDiskGetModel("/dev/sdx", model, sizeof model));
    // The device itself remains, so this failure comes from the missing attribute alone.
    velm::test::remove_path("/sys/block/sda/device/model");
    EXPECT_EQ(-1, VELMDiskLnxDiskGetModel("/dev/sda", model, sizeof model));
    EXPECT_TRUE(syslog_contains("Failed to open /sys/block/sda/device/model"));
}

TEST_F(DiskQuery, ReadOneSector) {
    // Four sectors, numbered 0 to 3. Sector 2 starts at byte 2 * 512 = 1024 and is the one filled
    // with c, so an offset that is wrong by a sector would return a.
    std::string content(2048, 'a');
    content.replace(1024, 512, std::string(512, 'c'));
    write_file("/dev/sda", content);
    unsigned char sector[512] = {};
    ASSERT_EQ(0, VELMReadOneSectorFromDev("sda", 2, sector));
    EXPECT_EQ(std::string(512, 'c'), std::string(reinterpret_cast<char *>(sector), 512));
    // Sector 4 begins exactly at the end of the device. Nothing can be read there, which gives the
    // I/O error and not the open error of a missing device.
    EXPECT_EQ(-1, VELMReadOneSectorFromDev("/dev/sda", 4, sector));
    EXPECT_EQ(VELMERR_IO, VLIBCErrGet());
    EXPECT_EQ(-1, VELMReadOneSectorFromDev("sdx", 0, sector));
    EXPECT_EQ(VELMERR_OPEN, VLIBCErrGet());
    EXPECT_TRUE(syslog_contains("VELMReadOneSectorFromDev"));
}

TEST_F(DiskQuery, StateIsRunning) {
    write_file("/sys/block/sda/device/state", "running\n");
    write_file("/sys/block/sdb/device/state", "offline\n");
    EXPECT_EQ(1, VELMDiskStateIsRunning("/dev/sda"));
    EXPECT_EQ(0, VELMDiskStateIsRunning("/dev/sdb"));
    // A missing state attribute and a null path both read as not running, so a caller can't tell
    // them from a disk that is offline.
    EXPECT_EQ(0, VELMDiskStateIsRunning("/dev/sdc"));
    EXPECT_EQ(0, VELMDiskStateIsRunning(nullptr));
}

TEST(DiskPartitionNames, NameAndPath) {
    struct Case {
        const char *disk;
        int partition;
        const char *name;
    } cases[] = {{"/dev/sda", 3, "sda3"}, {"sdga", 5, "sdga5"}, {"md", 2, "md2"}};
    // The disk may be given with or without /dev/. The name call drops the prefix and the path
    // call ensures it.
    for (const Case &c : cases) {
        char name[32], path[32];
        ASSERT_EQ(0, VELMDiskDevicePartitionNameGet(c.disk, c.partition, name, sizeof name));
        EXPECT_STREQ(c.name, name);
        ASSERT_EQ(0, VELMDiskDevicePartitionPathGet(c.disk, c.partition, path, sizeof path));
        EXPECT_EQ(std::string("/dev/") + c.name, path);
    }
    char buf[32];
    EXPECT_EQ(-1, VELMDiskDevicePartitionPathGet("velmboot", 1, buf, sizeof buf));
    EXPECT_TRUE(syslog_contains("we don't generate velmboot partition name here"));
    EXPECT_EQ(-1, VELMDiskDevicePartitionNameGet("sda", 0, buf, sizeof buf));
    EXPECT_TRUE(syslog_contains("out put szPartitionPath can not be NULL and path length can't be zero"));
    // sda10 needs six bytes with its terminator.
    char small[4];
    EXPECT_EQ(-1, VELMDiskDevicePartitionNameGet("sda", 10, small, sizeof small));
}

class Swap : public DiskQuery {};

TEST_F(Swap, AddAndRemoveInternalDisks) {
    write_file("/etc/velminfo.conf", "hostname=\"nas\"\n");
    // 2 means that the setting has no list at all, as opposed to 0 for a disk missing from an
    // existing list.
    EXPECT_EQ(2, VELMDiskIsAssignedToSwap("/dev/sda"));
    // The last argument chooses the change: 0 adds the disk and 1 removes it. The list holds
    // indexes counted from one, so sda and sdc become "1 3", and adding sdc twice does not repeat
    // the 3.
    ASSERT_EQ(0, VELMDiskAssignToSwap("/dev/sda", 0));
    ASSERT_EQ(0, VELMDiskAssignToSwap("sdc", 0));
    ASSERT_EQ(0, VELMDiskAssignToSwap("sdc", 0));  // already listed
    EXPECT_NE(std::string::npos, read_file("/etc/velminfo.conf").find("swap_disks=\"1 3\"\n"));
    EXPECT_EQ("1 3", read_file("/tmp/swap_disks").substr(0, 3));
    EXPECT_EQ(1, VELMDiskIsAssignedToSwap("sdc"));
    EXPECT_EQ(0, VELMDiskIsAssignedToSwap("sdb"));
    EXPECT_EQ(0, VELMDiskIsAssignedToSwap("sdq"));  // USB disks carry no swap
    EXPECT_EQ(0, VELMDiskAssignToSwap("sdq", 0));

    ASSERT_EQ(0, VELMDiskAssignToSwap("sda", 1));
    ASSERT_EQ(0, VELMDiskAssignToSwap("sdc", 1));
    // Removing the last disk drops the whole key and leaves no empty list behind. It also shows
    // that the accepted call for sdq stored nothing, since its index would still be there.
    EXPECT_EQ(std::string::npos, read_file("/etc/velminfo.conf").find("swap_disks"));
    // The cached copy must not keep the last disk listed.
    EXPECT_NE(1, VELMDiskIsAssignedToSwap("sdc"));
}

// The list is read, changed and written under the settings lock, as every
// other settings writer does: while another process holds it, nothing is
// written (a change it makes meanwhile would otherwise be lost).
TEST_F(Swap, TheSettingsLockIsHeldAroundTheChange) {
    write_file("/etc/velminfo.conf", "hostname=\"nas\"\n");
    velm::test::speed_up_sleeps();
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        // The child first closes the lock files it inherited, so the lock it then takes is its own
        // and not one shared with the parent.
        VLIBCFileLockCloseAll();
        char c = VLIBCFileLock(VLIBC_LOCK_VELMINFO | VLIBC_LOCK_MODE_EXCLUSIVE | VLIBC_LOCK_MODE_NONBLOCK, 0) == 0 ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1 || read(release[0], &c, 1) < 0) _exit(2);
        _exit(0);
    }
    char c = 0;
    // Waiting for the child's answer makes sure that the lock is really held before the parent
    // tries its change.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    // Cleared so that the lock error checked below must come from this call.
    VLIBCErrSetCode(0);
    EXPECT_EQ(-1, VELMDiskAssignToSwap("sda", 0));
    EXPECT_EQ(VLIBCErrGet(), VELMERR_LOCK);
    EXPECT_EQ(read_file("/etc/velminfo.conf"), "hostname=\"nas\"\n");
    ASSERT_EQ(write(release[1], "x", 1), 1);
    // The child holds the lock until it exits, so it has to be gone before the second attempt.
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(0, VELMDiskAssignToSwap("sda", 0));
    EXPECT_EQ(read_file("/etc/velminfo.conf"), "hostname=\"nas\"\nswap_disks=\"1\"\n");
}

TEST_F(Swap, FirstCacheMissReadsTheSettings) {
    // There is no cached copy yet: the first question reads index 2, which is sdb, from the
    // setting and writes the copy.
    write_file("/etc/velminfo.conf", "swap_disks=\"2\"\n");
    EXPECT_EQ(1, VELMDiskIsAssignedToSwap("sdb"));
    EXPECT_TRUE(exists("/tmp/swap_disks"));
    EXPECT_EQ(-1, VELMDiskIsAssignedToSwap("md0"));
    EXPECT_TRUE(syslog_contains("Failed to parse disk md0 topology"));
}

// Whether root adds a disk's partition 2 to the swap array follows this
// answer: a copy another user planted is never read, the setting decides
// (also after the first miss of the process) and root's own copy replaces it.
TEST_F(Swap, APlantedCacheIsNotRead) {
    write_file("/etc/velminfo.conf", "swap_disks=\"2\"\n");
    // The planted copy lists sda while the setting lists sdb, so each answer reveals its source.
    // O_EXCL makes the planting fail if a copy already exists.
    const auto plant = [] {
        return velm::test::as_user(velm::test::kLocalUser, [] {
            const int fd = open("/tmp/swap_disks", O_WRONLY | O_CREAT | O_EXCL, 0644);
            return fd >= 0 && write(fd, "1", 1) == 1 && close(fd) == 0;
        });
    };
    ASSERT_TRUE(plant());
    EXPECT_EQ(0, VELMDiskIsAssignedToSwap("sda"));
    EXPECT_EQ(1, VELMDiskIsAssignedToSwap("sdb"));
    struct stat st {};
    ASSERT_EQ(0, lstat("/tmp/swap_disks", &st));
    EXPECT_EQ(0u, st.st_uid);
    EXPECT_EQ("2", read_file("/tmp/swap_disks"));

    // The copy now belongs to root and has to go before another can be planted. The second round
    // covers a process that has already filled the cache once.
    ASSERT_EQ(0, unlink("/tmp/swap_disks"));
    ASSERT_TRUE(plant());
    EXPECT_EQ(0, VELMDiskIsAssignedToSwap("sda"));
    EXPECT_EQ(1, VELMDiskIsAssignedToSwap("sdb"));
}

// Starts `program 100` and returns once it runs (the close-on-exec pipe ends).
pid_t spawn(const char *program) {
    int ready[2];
    // Close-on-exec shuts the child's writing end when the program starts; a failed start shuts it
    // through _exit. The parent's read ends in either case.
    if (pipe2(ready, O_CLOEXEC) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        execl(program, program, "100", static_cast<char *>(nullptr));
        _exit(127);
    }
    // The parent's own writing end must be closed first, or the loop below would wait for ever.
    close(ready[1]);
    char c;
    while (read(ready[0], &c, 1) > 0) {
    }
    close(ready[0]);
    return pid;
}

TEST_F(DiskQuery, CopyProgressUsesTheLiveProcessAndDropsDeadOnes) {
    const pid_t self = getpid();
    write_file("/tmp/velmdd.sda.0999", "1/2\n");  // no such process; sorts before the live one
    // The file name carries the disk and the process id, the content the bytes done and the total.
    // 3145728 and 8388608 bytes are reported as 3 and 8 MiB.
    write_file("/tmp/velmdd.sda." + std::to_string(self), "3145728/8388608\n");
    uint64_t done = 0, total = 0;
    ASSERT_EQ(0, VELMDiskDdStatusGet("/dev/sda", &done, &total));
    EXPECT_EQ(3u, done);
    EXPECT_EQ(8u, total);
    EXPECT_FALSE(exists("/tmp/velmdd.sda.0999"));

    write_file("/tmp/velmdd.sda." + std::to_string(self), "garbage\n");
    EXPECT_EQ(-1, VELMDiskDdStatusGet("/dev/sda", &done, &total));
    done = 9;
    // No status file for the disk means no copy: the call succeeds and leaves the outputs as they
    // were.
    EXPECT_EQ(0, VELMDiskDdStatusGet("/dev/sdb", &done, &total));
    EXPECT_EQ(9u, done);
}

TEST_F(DiskQuery, CopyKillSignalsOnlyTheCopyTool) {
    // A copy of sleep under the name dd gives a harmless process that looks like the copy tool and
    // runs long enough to be signalled.
    ASSERT_EQ(0, velm::test::run({"/bin/cp", "/bin/sleep", "/usr/local/bin/dd"}).status);
    const pid_t copy = spawn("/usr/local/bin/dd");
    const pid_t other = spawn("/bin/sleep");
    ASSERT_GT(copy, 0);
    ASSERT_GT(other, 0);
    // Anyone may plant a file naming another process, or one owned by another user.
    write_file("/tmp/velmdd.sdb." + std::to_string(other), "1/2\n");
    EXPECT_EQ(-1, VELMDiskDdKill("sdb"));
    write_file("/tmp/velmdd.sdc." + std::to_string(copy), "1/2\n", 0644, 1000, 1000);
    // A status file owned by another user is passed over, so the result is the same 0 as with no
    // copy running.
    EXPECT_EQ(0, VELMDiskDdKill("sdc"));
    EXPECT_EQ(0, kill(copy, 0));
    EXPECT_EQ(0, kill(other, 0));

    write_file("/tmp/velmdd.sda." + std::to_string(copy), "1/2\n");
    const int killed = VELMDiskDdKill("/dev/sda");
    EXPECT_EQ(0, killed);
    // If the call under test failed, the process would go on for up to 100 seconds and hold up the
    // wait below.
    if (killed != 0) kill(copy, SIGTERM);
    int status = 0;
    ASSERT_EQ(copy, waitpid(copy, &status, 0));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    kill(other, SIGKILL);
    waitpid(other, &status, 0);
    EXPECT_EQ(0, VELMDiskDdKill("sdd"));  // no copy running
    EXPECT_EQ(-1, VELMDiskDdKill(nullptr));
}

}  // namespace
