/*
 * Checks how the storage library reads mount tables, recognises file systems and follows the
 * progress of mkfs and resize2fs. The MountTable tests replace /proc/mounts with an invented table
 * and make directories to match, so table lookups see made-up devices while statfs answers for the
 * sandbox's own tmpfs. Ext4Mount mounts a real image and later rewrites only the table text, which
 * separates what the kernel reports from what the table says. The remaining tests plant ordinary
 * files under /dev and /tmp, since the library opens devices and progress files by path. Error
 * codes are read straight after the call that set them.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "local_user.h"
#include "sandbox.h"
#include "velm/core/error.h"
#include "velm/core/strlist.h"
#include "velm/storage/fs.h"

using velm::test::make_dir;
using velm::test::write_file;

namespace {

// Mount entries on directories of the sandbox, which statfs can reach.
constexpr char kMounts[] =
    "rootfs / rootfs rw 0 0\n"
    "/dev/md0 / ext4 rw,relatime 0 0\n"
    "/dev/md2 /volume1 ext4 ro,noatime 0 0\n"
    "none /volume1 aufs rw 0 0\n"
    "/dev/md3 /volume10 ext3 rw 0 0\n"
    "/dev/vg1/lv /volume2 btrfs rw 0 0\n"
    "/dev/sdq1 /volumeUSB1/usbshare vfat rw 0 0\n"
    "/dev/md4 /volume3 xfs rw 0 0\n"
    "/dev/md5 /gone ext4 rw 0 0\n"
    "/dev/sdr1 /media/my\\040disk tmpfs rw 0 0\n";

// The table holds two entries for "/" and two for /volume1, so the tests can tell which of several
// entries a lookup picks. /volume1 and /volume10 share a text prefix, which exposes matching that
// ignores component borders.
class MountTable : public testing::Test {
protected:
    void SetUp() override {
        // /gone stays out of this list although the table names it, which gives one entry whose
        // directory is missing. /volume1/share is the reverse: a directory with no entry.
        for (const char *dir : {"/volume1", "/volume10", "/volume2", "/volumeUSB1/usbshare", "/volume3",
                                "/media/my disk", "/volume1/share"})
            make_dir(dir);
        write_file("/proc/mounts", kMounts);
    }
};

// Runs one enumeration and copies the result into strings before the list is freed. The order of
// the list is kept, so comparing with a vector also checks the order of the paths. A null filter
// is passed straight on.
std::vector<std::string> enum_paths(const VELM_FS_PATH_FILTER *filter) {
    VLIBCSzList *list = VLIBCSzListAlloc(512);
    EXPECT_EQ(0, VELMFSPathEnum(filter, &list));
    std::vector<std::string> out;
    for (int i = 0; i < list->nItem; ++i) out.emplace_back(VLIBCSzListGet(list, i));
    VLIBCSzListFree(list);
    return out;
}

// The later entry of /volume1 is aufs on "none"; getting /dev/md2 and ext4 shows that it was
// passed over.
TEST_F(MountTable, InfoOfReadOnlyExt4MountSkipsAufs) {
    FS_INFO *info = nullptr;
    ASSERT_EQ(1, FSInfoGet("/volume1", &info));
    ASSERT_NE(nullptr, info);
    EXPECT_STREQ("/volume1", info->path);
    EXPECT_STREQ("/dev/md2", info->device);
    EXPECT_EQ(VELM_FS_TYPE_EXT4, info->type);
    // readOnly is not a plain flag: an ro entry gives 2, and the rw entry of /volume2 gives 1 in
    // InfoGetAllFillsSlotsInListOrder. The table holds no sizes, so below only their relation can
    // be checked.
    EXPECT_EQ(2, info->readOnly);
    EXPECT_GT(info->totalSize, 0u);
    EXPECT_LE(info->availSize, info->totalSize);
    FSInfoFree(info);
}

TEST_F(MountTable, InfoOfAPathThatIsNoMountPointIsNull) {
    // Starts from a junk pointer, so the null seen afterwards must have been written by the call
    // itself. Having no mount point is the answer 0, not the error -1.
    FS_INFO *info = reinterpret_cast<FS_INFO *>(1);
    EXPECT_EQ(0, FSInfoGet("/volume1/share", &info));
    EXPECT_EQ(nullptr, info);
}

TEST_F(MountTable, InfoGetAllFillsSlotsInListOrder) {
    // Five paths go in and slot i answers for path i. The call returns the number of filled slots,
    // here 3 for /volume2, / and /media/my disk, while the other two stay null.
    VLIBCSzList *paths = VLIBCSzListAlloc(512);
    for (const char *p : {"/gone", "/volume2", "/nowhere", "/", "/media/my disk"}) VLIBCSzListPush(&paths, p);
    FS_INFO **info = nullptr;
    // "/gone" does not exist (statfs fails), "/nowhere" is not mounted.
    ASSERT_EQ(3, FSInfoGetAll(paths, &info));
    EXPECT_EQ(nullptr, info[0]);
    ASSERT_NE(nullptr, info[1]);
    EXPECT_EQ(VELM_FS_TYPE_EXT3, info[1]->type);  // not named ext4: typed by the tmpfs magic
    EXPECT_EQ(1, info[1]->readOnly);
    EXPECT_EQ(nullptr, info[2]);
    ASSERT_NE(nullptr, info[3]);
    EXPECT_STREQ("/dev/md0", info[3]->device);  // the later entry of "/" wins
    EXPECT_EQ(VELM_FS_TYPE_EXT4, info[3]->type);
    ASSERT_NE(nullptr, info[4]);  // the escaped blank of the mount table
    EXPECT_STREQ("/dev/sdr1", info[4]->device);
    // The array and its elements are separate allocations. Each slot goes first, including the
    // null ones at 0 and 2, then the array itself through a cast, because reading info[i] after
    // that would touch freed memory.
    for (int i = 0; i < 5; ++i) FSInfoFree(info[i]);
    FSInfoFree(reinterpret_cast<FS_INFO *>(info));
    VLIBCSzListFree(paths);
}

TEST_F(MountTable, InfoRejectsNullArguments) {
    FS_INFO *info = nullptr;
    EXPECT_EQ(-1, FSInfoGet(nullptr, &info));
    EXPECT_EQ(-1, FSInfoGet("/", nullptr));
    EXPECT_TRUE(velm::test::syslog_contains("bad parameter"));
    EXPECT_EQ(-1, FSInfoGetAll(nullptr, nullptr));
    EXPECT_TRUE(velm::test::syslog_contains("null input found in FSInfoGetAll()"));
}

// The prefix is compared as plain text, so "/volume1" also brings in /volume10. Flags of 0 do not
// filter by access, while RO and RW pick by the mount option and together admit both kinds.
TEST_F(MountTable, PathEnumFilters) {
    struct Case {
        const char *prefix;
        int flags;
        std::vector<std::string> expected;
    } cases[] = {
        {"/volume1", 0, {"/volume1", "/volume10"}},
        {"/volume", VELM_FS_PATH_RO, {"/volume1"}},
        {"/volume", VELM_FS_PATH_RW, {"/volume10", "/volume2", "/volumeUSB1/usbshare", "/volume3"}},
        {"/media", VELM_FS_PATH_RW | VELM_FS_PATH_RO, {"/media/my disk"}},
    };
    for (const Case &c : cases) {
        VELM_FS_PATH_FILTER filter{c.prefix, c.flags};
        EXPECT_EQ(c.expected, enum_paths(&filter)) << c.prefix << " " << c.flags;
    }
    // The table has ten lines and one is aufs, which leaves nine. Both entries of "/" count, and
    // so does /gone, so duplicates are not merged and the directory need not exist.
    EXPECT_EQ(9u, enum_paths(nullptr).size());  // all but the aufs entry
}

// Trailing slashes are ignored, but the rest must match a mount point in full, so "/volume" finds
// nothing. /volume3 is mounted as xfs, which gets the separate NOT_IN_TABLE answer. For "/" the
// first entry decides here, unlike in FSInfoGetAll, where the later one does.
TEST_F(MountTable, IsInMountTableAnswersTypeIndex) {
    struct Case {
        const char *dir;
        int expected;
    } cases[] = {
        {"/volume1/", VELM_FS_TYPE_EXT4}, {"/volume1", VELM_FS_TYPE_EXT4}, {"/volume10//", VELM_FS_TYPE_EXT3},
        {"/volume2", VELM_FS_TYPE_BTRFS}, {"/volume3", VELM_FS_TYPE_NOT_IN_TABLE}, {"/volume", VELM_FS_NOT_MOUNT_POINT},
        {"/", 14 /* rootfs, the first entry */},
    };
    for (const Case &c : cases) EXPECT_EQ(c.expected, VELMFSIsInMountTable(c.dir)) << c.dir;
    EXPECT_EQ(-1, VELMFSIsInMountTable(nullptr));
    EXPECT_EQ(VELMERR_BAD_PARAMETERS, VLIBCErrGet());
}

// Relative names depend on the working directory, so each group of checks sets it first.
// "volume1/share" exists but has no entry, hence 0.
TEST_F(MountTable, DirIsMntPointResolvesRelativeDirectories) {
    ASSERT_EQ(0, chdir("/"));
    EXPECT_EQ(1, VELMFSDirIsMntPoint("volume2"));
    EXPECT_EQ(0, VELMFSDirIsMntPoint("volume1/share"));
    // From here "usbshare/" stands for /volumeUSB1/usbshare, which is in the table once the
    // trailing slash is dropped.
    ASSERT_EQ(0, chdir("/volumeUSB1"));
    EXPECT_EQ(1, VELMFSDirIsMntPoint("usbshare/"));
}

TEST_F(MountTable, VolPathToDevPathMatchesWholeComponents) {
    make_dir("/volume10/data");
    char dev[64];
    ASSERT_EQ(0, VELMFSVolPathToDevPath("/volume10/data", dev, sizeof dev));
    EXPECT_STREQ("/dev/md3", dev);  // not the "/volume1" entry
    ASSERT_EQ(0, VELMFSVolPathToDevPath("/volume1/share", dev, sizeof dev));
    EXPECT_STREQ("/dev/md2", dev);
    // A path under /dev is handed back as it is, even though neither the table nor the sandbox
    // setup has /dev/sdz9.
    ASSERT_EQ(0, VELMFSVolPathToDevPath("/dev/sdz9", dev, sizeof dev));
    EXPECT_STREQ("/dev/sdz9", dev);
    // An entry in the table is not enough: /media/my disk is mounted there and is still refused.
    // The error code checked below belongs to the last call, the one with the missing path.
    EXPECT_EQ(-1, VELMFSVolPathToDevPath("/media/my disk", dev, sizeof dev));
    EXPECT_EQ(-1, VELMFSVolPathToDevPath("/no/such/path", dev, sizeof dev));
    EXPECT_EQ(VELMERR_EXEC, VLIBCErrGet());
}

// The table lists /volume2 as btrfs, yet the answer is ext3, so the table had no say in it.
TEST_F(MountTable, FsTypeOfPathFollowsTheMountTableForExtMagic) {
    // The sandbox's directories lie on tmpfs: no ext magic, typed by magic.
    EXPECT_EQ(VELM_FS_TYPE_EXT3, VELMGetFSType("/volume2", 0));
    // With 0 as the second argument the path must exist. With 1 it no longer matters: a missing
    // path and even null get an answer once the directory has been changed to /volume1.
    EXPECT_EQ(-1, VELMGetFSType("/no/such/path", 0));
    ASSERT_EQ(0, chdir("/volume1"));
    EXPECT_EQ(VELM_FS_TYPE_EXT3, VELMGetFSType("/no/such/path", 1));
    EXPECT_EQ(VELM_FS_TYPE_EXT3, VELMGetFSType(nullptr, 1));
}

namespace {

// A real ext4 file system on a loop device, mounted inside the sandbox (the
// sandbox's directories are tmpfs, which never reaches the mount-table
// branch). The loop device frees itself when the sandbox's mounts go.
class Ext4Mount : public testing::Test {
protected:
    static constexpr char kImage[] = "/tmp/ext4.img";
    static constexpr char kMountPoint[] = "/mnt/ext";

    // The order is fixed: image, file system, loop device, mount, then the files inside. A failed
    // ASSERT returns from here and skips the test body, but TearDown still runs, which is why
    // mounted_ is set only after the mount has succeeded.
    void SetUp() override {
        write_file(kImage, "");
        // Gives the empty file a length of 8 << 20 = 8388608 bytes without writing data, so mkfs
        // finds a device size to work with.
        ASSERT_EQ(truncate(kImage, 8 << 20), 0);
        const auto mkfs = velm::test::run({"/usr/sbin/mkfs.ext4", "-q", "-F", kImage});
        ASSERT_EQ(mkfs.status, 0) << mkfs.err;
        // The sandbox's /dev may lack the loop nodes, so they are made on demand here and in the
        // loop below.
        if (access("/dev/loop-control", F_OK) != 0) {
            ASSERT_EQ(mknod("/dev/loop-control", S_IFCHR | 0600, makedev(10, 237)), 0);
        }
        const int image = open(kImage, O_RDWR | O_CLOEXEC);
        ASSERT_GE(image, 0);
        int loop = -1;
        // Other programs on this machine take loop devices too: a free one may
        // be gone before it is configured, so ask again.
        for (int attempt = 0; attempt < 20 && loop < 0; ++attempt) {
            const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
            ASSERT_GE(control, 0) << std::strerror(errno);
            // The ioctl only names a free device and does not reserve it. The number is also the
            // minor of the node, so number 3 becomes /dev/loop3 with major 7, minor 3.
            const int number = ioctl(control, LOOP_CTL_GET_FREE);
            close(control);
            ASSERT_GE(number, 0) << std::strerror(errno);
            device_ = "/dev/loop" + std::to_string(number);
            if (access(device_.c_str(), F_OK) != 0) {
                ASSERT_EQ(mknod(device_.c_str(), S_IFBLK | 0600, makedev(7, static_cast<unsigned>(number))), 0);
            }
            loop = open(device_.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(loop, 0) << std::strerror(errno);
            loop_config config{};
            config.fd = static_cast<__u32>(image);
            // With autoclear the kernel detaches the image when the last user of the device is
            // gone, so no explicit detach is needed on any path out of here.
            config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
            if (ioctl(loop, LOOP_CONFIGURE, &config) != 0) {
                // Only EBUSY, meaning that someone else configured the device first, leads to
                // another attempt. Any other error ends the setup. Setting loop back to -1 keeps
                // the loop going, for at most 20 attempts.
                ASSERT_EQ(errno, EBUSY) << std::strerror(errno);
                close(loop);
                loop = -1;
            }
        }
        close(image);
        ASSERT_GE(loop, 0) << "no free loop device";
        make_dir(kMountPoint);
        // The result is checked only after the descriptor is closed, so a failed mount also drops
        // the last user and lets autoclear release the device.
        const int mounted = mount(device_.c_str(), kMountPoint, "ext4", 0, nullptr);
        close(loop);  // the mount holds the device now
        ASSERT_EQ(mounted, 0) << std::strerror(errno);
        mounted_ = true;
        make_dir(std::string(kMountPoint) + "/sub");
        write_file(std::string(kMountPoint) + "/sub/file", "x");
    }
    void TearDown() override {
        // The test leaves its working directory inside the mount, which would make a plain unmount
        // fail as busy. A lazy detach works regardless.
        if (mounted_) umount2(kMountPoint, MNT_DETACH);
    }

    // Chosen at run time, so the tests need it to write table entries that name the right device.
    std::string device_;
    bool mounted_ = false;
};

}  // namespace

TEST_F(Ext4Mount, TypeOfAFileDirectoryOrMountPointComesFromItsMountEntry) {
    // This must come before the first write to /proc/mounts below, which hides the kernel's table
    // from the later checks.
    ASSERT_EQ(VELM_FS_TYPE_EXT4, VELMFSIsInMountTable(kMountPoint));  // the kernel's own table
    for (const char *path : {"/mnt/ext/sub/file", "/mnt/ext/sub", "/mnt/ext", "/mnt/ext/sub/../sub/file"})
        EXPECT_EQ(VELM_FS_TYPE_EXT4, VELMGetFSType(path, 0)) << path;
    ASSERT_EQ(0, chdir("/mnt/ext/sub"));
    EXPECT_EQ(VELM_FS_TYPE_EXT4, VELMGetFSType("file", 0));

    // The entry of the mount point decides for the ext magic.
    const struct {
        const char *type;
        int expected;
    } cases[] = {{"fuse.glusterfs", VELM_FS_TYPE_GLUSTERFS}, {"ext3", VELM_FS_TYPE_EXT3}, {"ext4", VELM_FS_TYPE_EXT4}};
    // The mount stays real ext4 all along and only the type word in the table changes, so an
    // answer that follows the word must come from the table.
    for (const auto &c : cases) {
        write_file("/proc/mounts", device_ + " /mnt/ext " + c.type + " rw 0 0\n");
        EXPECT_EQ(c.expected, VELMGetFSType("/mnt/ext/sub/file", 0)) << c.type;
    }
    // Now only the parent /mnt is listed. The library works out /mnt/ext as the mount point, as
    // the log line shows, and does not settle for an entry further up.
    write_file("/proc/mounts", device_ + " /mnt ext4 rw 0 0\n");
    EXPECT_EQ(-1, VELMGetFSType("/mnt/ext/sub/file", 0));
    EXPECT_TRUE(velm::test::syslog_contains("Could not find mnt type [/mnt/ext]"));
}

// Under /dev the prefix goes and inner slashes become dots, so /dev/vg1/volume_1 gives
// vg1.volume_1. Elsewhere only the last component is kept. The progress file names in /tmp are
// built in the same form.
TEST(FsDevName, ShortNames) {
    struct Case {
        const char *dev, *expected;
    } cases[] = {{"/dev/md2", "md2"}, {"/dev/vg1/volume_1", "vg1.volume_1"}, {"/tmp/x/loop0", "loop0"}, {"sdb", "sdb"}};
    for (const Case &c : cases) {
        char name[32];
        ASSERT_EQ(0, VELMFSDevNameGet(c.dev, name, sizeof name));
        EXPECT_STREQ(c.expected, name);
    }
    char name[4];
    EXPECT_EQ(-1, VELMFSDevNameGet("/dev/md2", name, 0));
}

// A 160 KiB image with one signature.
std::string image_with(size_t offset, const std::vector<uint8_t> &bytes) {
    // The copy below is not bounds-checked, so offset plus length must stay within 163840 bytes.
    // The furthest signature used ends at 135168 + 4 = 135172.
    std::string image(160 * 1024, '\0');
    std::memcpy(image.data() + offset, bytes.data(), bytes.size());
    return image;
}

TEST(FsTypeFromDisk, Signatures) {
    struct Case {
        const char *name;
        std::string image;
        int expected;
    } cases[] = {
        {"ext4", [] {
             // The ext3 image has the same two bytes at 1024 + 56 = 1080. The extra byte at 1024 +
             // 96 = 1120 alone turns the answer into ext4.
             auto s = image_with(1024 + 56, {0x53, 0xEF});
             s[1024 + 96] = 0x40;
             return s;
         }(), VELM_FS_TYPE_EXT4},
        {"ext3", image_with(1024 + 56, {0x53, 0xEF}), VELM_FS_TYPE_EXT3},
        {"hfsplus", image_with(1024, {0x48, 0x2B}), VELM_FS_TYPE_HFSPLUS},
        {"hfsx", image_with(1024, {0x48, 0x58}), VELM_FS_TYPE_HFSPLUS},
        {"btrfs", image_with(65536 + 64, {'_', 'B', 'H', 'R', 'f', 'S', '_', 'M'}), VELM_FS_TYPE_BTRFS},
        {"zfs-le", image_with(135168, {0x0C, 0xB1, 0xBA, 0x00}), VELM_FS_TYPE_ZFS},
        {"zfs-be", image_with(135168, {0x00, 0xBA, 0xB1, 0x0C}), VELM_FS_TYPE_ZFS},
    };
    for (const Case &c : cases) {
        const std::string dev = std::string("/dev/img_") + c.name;
        write_file(dev, c.image);
        EXPECT_EQ(c.expected, VELMFSTypeGetFromDisk(dev.c_str())) << c.name;
    }
}

// Three failures with three codes. The blank image is long enough to read but matches nothing, the
// 2000-byte one ends before offsets such as 65536, and the last does not exist.
TEST(FsTypeFromDisk, UnknownAndShortDevices) {
    write_file("/dev/blank", std::string(160 * 1024, '\0'));
    EXPECT_EQ(-1, VELMFSTypeGetFromDisk("/dev/blank"));
    EXPECT_EQ(VELMERR_NOT_SUPPORTED, VLIBCErrGet());
    write_file("/dev/tiny", std::string(2000, '\0'));
    EXPECT_EQ(-1, VELMFSTypeGetFromDisk("/dev/tiny"));
    EXPECT_EQ(VELMERR_READ, VLIBCErrGet());
    EXPECT_EQ(-1, VELMFSTypeGetFromDisk("/dev/absent"));
    EXPECT_EQ(VELMERR_OPEN, VLIBCErrGet());
}

// /dev/vg1/lv maps to the file suffix vg1.lv, and the text "120/4096" splits into done and total.
TEST(FsMkfsStatus, ReadsDoneAndTotal) {
    write_file("/tmp/mkfs.progress.vg1.lv", "120/4096\n");
    uint64_t done = 0, total = 0;
    ASSERT_EQ(0, VELMFSMkfsStatusGet("/dev/vg1/lv", &done, &total));
    EXPECT_EQ(120u, done);
    EXPECT_EQ(4096u, total);

    EXPECT_EQ(-1, VELMFSMkfsStatusGet("/dev/md9", &done, &total));
    EXPECT_EQ(VELMERR_NOT_EXIST, VLIBCErrGet());
    write_file("/tmp/mkfs.progress.md9", "starting\n");
    EXPECT_EQ(-1, VELMFSMkfsStatusGet("/dev/md9", &done, &total));
    EXPECT_EQ(VELMERR_OPERATION, VLIBCErrGet());
    EXPECT_TRUE(velm::test::syslog_contains("Failed to sscanf from file: /tmp/mkfs.progress.md9"));
    EXPECT_FALSE(velm::test::syslog_contains("starting"));  // the text is not known to be progress
}

// Another user can put anything at the progress name in /tmp first: a link
// to a root-only file (whose first line must never reach the log), a hard
// link to one, or a file of their own with a made-up progress.
TEST(FsMkfsStatus, OnlyRootsOwnProgressFileIsRead) {
    write_file("/etc/shadow", "root:$6$salt$hashhashhash:19000::::::\n", 0600);
    write_file("/etc/shadow-", "root:$6$salt$hashhashhash:19000::::::\n", 0600);
    // This link is made with the test's own rights, while the two plants below run as the local
    // user and so belong to that user.
    ASSERT_EQ(0, link("/etc/shadow-", "/tmp/mkfs.progress.md3"));
    const struct {
        const char *dev;
        std::function<bool()> plant;
    } cases[] = {
        {"/dev/md2", [] { return symlink("/etc/shadow", "/tmp/mkfs.progress.md2") == 0; }},
        {"/dev/md4",
         [] {
             const int fd = open("/tmp/mkfs.progress.md4", O_WRONLY | O_CREAT | O_EXCL, 0644);
             return fd >= 0 && write(fd, "4096/4096\n", 10) == 10 && close(fd) == 0;
         }},
    };
    for (const auto &c : cases) ASSERT_TRUE(velm::test::as_user(velm::test::kLocalUser, c.plant)) << c.dev;
    for (const char *dev : {"/dev/md2", "/dev/md3", "/dev/md4"}) {
        // The value 7 appears in none of the files, so finding it afterwards shows that the
        // outputs were left alone. The error code is cleared as well, or the one from the previous
        // device could pass for this one's.
        uint64_t done = 7, total = 7;
        VLIBCErrSetCode(0);
        EXPECT_EQ(-1, VELMFSMkfsStatusGet(dev, &done, &total)) << dev;
        EXPECT_EQ(VELMERR_OPEN, VLIBCErrGet()) << dev;
        EXPECT_EQ(7u, done) << dev;
        EXPECT_EQ(7u, total) << dev;
    }
    EXPECT_FALSE(velm::test::syslog_contains("hashhash"));
}

TEST(FsExpandProgress, ReadsPercentWhileResizeRuns) {
    velm::test::speed_up_sleeps();
    // The fake ps lists a resize2fs process for the device, which is what makes the progress file
    // count.
    velm::test::install_fake("/bin/ps", "echo '  PID TTY STAT TIME COMMAND'; echo ' 4242 ? R 0:01 resize2fs /dev/md2'");
    write_file("/tmp/resize2fs.progress.md2", "42.5\n");
    float percent = -1;
    ASSERT_EQ(0, VELMFSExpandProgress("/dev/md2", &percent));
    EXPECT_FLOAT_EQ(42.5f, percent);
}

// A percentage another user wrote is not shown: while resize2fs runs the
// file counts as missing, and once it ends the answer is the usual -1.
TEST(FsExpandProgress, APlantedProgressFileIsNotRead) {
    velm::test::speed_up_sleeps();
    // The fake ps counts its own runs in /tmp/ps.runs. Runs 0, 1 and 2 list resize2fs and later
    // ones only the header, so the wait for the file comes to an end. The final exit 0 hides the
    // failed test of those later runs.
    velm::test::install_fake("/bin/ps",
                             "n=$(cat /tmp/ps.runs 2>/dev/null || echo 0); echo $((n + 1)) > /tmp/ps.runs\n"
                             "echo '  PID TTY STAT TIME COMMAND'\n"
                             "[ \"$n\" -lt 3 ] && echo ' 4242 ? R 0:01 resize2fs /dev/md2'\n"
                             "exit 0");
    ASSERT_TRUE(velm::test::as_user(velm::test::kLocalUser, [] {
        const int fd = open("/tmp/resize2fs.progress.md2", O_WRONLY | O_CREAT | O_EXCL, 0644);
        return fd >= 0 && write(fd, "99\n", 3) == 3 && close(fd) == 0;
    }));
    float percent = -1;
    EXPECT_EQ(-1, VELMFSExpandProgress("/dev/md2", &percent));
    EXPECT_EQ(0.0f, percent);
}

// A readable progress file is not enough without a running resize2fs. The output changes from -1
// to 0 even though the call fails.
TEST(FsExpandProgress, FailsWhenResizeIsNotRunning) {
    velm::test::speed_up_sleeps();
    velm::test::install_fake("/bin/ps", "echo '  PID TTY STAT TIME COMMAND'");
    write_file("/tmp/resize2fs.progress.md2", "42.5\n");
    float percent = -1;
    EXPECT_EQ(-1, VELMFSExpandProgress("/dev/md2", &percent));
    EXPECT_EQ(0.0f, percent);
}

}  // namespace
