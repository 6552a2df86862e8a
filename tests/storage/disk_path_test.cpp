/*
 * Checks how a disk's device name is turned into a port kind, an index, an enclosure and a
 * partition, and how the partition, system device and driver lookups answer. The port tests first
 * write port masks and expansion-unit lists under /etc.defaults and /sys, then judge a call by its
 * return value, its outputs, the error code or the syslog text. The DiskPorts fixture supplies all
 * the masks; tests outside it write what they need or rely on a path being absent, so leftovers of
 * one test would change another. The name-splitting tests work on strings alone.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "sandbox.h"
#include "velm/core/error.h"
#include "velm/core/strlist.h"
#include "velm/storage/disk.h"

using velm::test::make_dir;
using velm::test::syslog_contains;
using velm::test::write_file;

namespace {

// sda-sdc internal, sdd-sde cache, sdf-sdg eSATA (an expansion unit behind
// sdg), sdq-sdr USB.
constexpr char kPorts[] =
    "internalportcfg=\"0x7\"\n"
    "cacheportcfg=\"0x18\"\n"
    "esataportcfg=\"0x60\"\n"
    "usbportcfg=\"0x30000\"\n";

class DiskPorts : public testing::Test {
protected:
    void SetUp() override {
        // A disk's bit in a mask is its letter counted from zero: sda is bit 0 of 0x7, and sdq is
        // bit 16 of 0x30000.
        write_file("/etc.defaults/velminfo.conf", kPorts);
        // One host with an empty list and one with two disks: the lookups have to pass over the
        // first and still find the second.
        write_file("/sys/class/scsi_host/host3/velm_pm_info", "velm_device_list=\"\"\n");
        write_file("/sys/class/scsi_host/host7/velm_pm_info", "velm_device_list=\"/dev/sdga,/dev/sdgb\"\n");
    }
};

// The unit list outranks the letter: sdga and sdgb are listed under host7 and count as
// expansion-unit disks, while the unlisted sdgc falls back to the eSATA kind of its letter g. sdz
// is bit 25, which no mask sets, so it is still a disk but of the other kind. sd, sdA and sd1 have
// no lowercase letter after sd and are no disks at all.
TEST_F(DiskPorts, PortKindOfEachName) {
    struct Case {
        const char *path;
        int kind;
    } cases[] = {
        {"sda", DISK_PORT_INTERNAL},   {"/dev/sdc3", DISK_PORT_INTERNAL}, {"sdd", DISK_PORT_CACHE},
        {"/dev/sdf", DISK_PORT_ESATA}, {"sdg", DISK_PORT_ESATA},          {"/dev/sdga", DISK_PORT_EUNIT},
        {"sdgb5", DISK_PORT_EUNIT},    {"sdgc", DISK_PORT_ESATA},         {"sdq1", DISK_PORT_USB},
        {"sdz", DISK_PORT_OTHER},      {"velmboot2", DISK_PORT_BOOT},     {"/dev/isda", DISK_PORT_ISD},
        {"md0", DISK_PORT_NONE},       {"sd", DISK_PORT_NONE},            {"sdA", DISK_PORT_NONE},
        {"sd1", DISK_PORT_NONE},
    };
    for (const Case &c : cases) EXPECT_EQ(c.kind, VELMExternalDiskPortCheck(c.path)) << c.path;
    EXPECT_EQ(DISK_PORT_NONE, VELMExternalDiskPortCheck(nullptr));
    EXPECT_TRUE(syslog_contains("device path should not be NULL"));
}

TEST_F(DiskPorts, PathParse) {
    // The index counts letters from one, so sdq is 17 and sdz is 26, whereas the mask bits count
    // from zero. A name without digits has partition 0. velmboot gets its index from its first
    // letter in the same way: 0x76 - 0x60 is 22.
    struct Case {
        const char *path;
        DISK_PATH_INFO info;
    } cases[] = {
        {"/dev/sdc3", {3, DISK_CONTAINER_INTERNAL, 0, 3}},
        {"sda", {1, DISK_CONTAINER_INTERNAL, 0, 0}},
        {"sdq12", {17, DISK_CONTAINER_USB, 0, 12}},
        {"/dev/sdf", {6, DISK_CONTAINER_ESATA, 0, 0}},
        {"sde1", {5, DISK_CONTAINER_CACHE, 0, 1}},
        {"sdz", {26, 1, 0, 0}},
        {"velmboot", {0x76 - 0x60, 1, 0, 0}},
    };
    for (const Case &c : cases) {
        // No case expects -1, so a field that the parser forgot to write would show up, even where
        // the right value is 0.
        DISK_PATH_INFO info{-1, -1, -1, -1};
        ASSERT_EQ(0, VELMDiskPathParse(c.path, &info)) << c.path;
        EXPECT_EQ(c.info.index, info.index) << c.path;
        EXPECT_EQ(c.info.portBits, info.portBits) << c.path;
        EXPECT_EQ(c.info.enclosure, info.enclosure) << c.path;
        EXPECT_EQ(c.info.partition, info.partition) << c.path;
    }
    DISK_PATH_INFO info{};
    EXPECT_EQ(-1, VELMDiskPathParse("md2", &info));
    EXPECT_TRUE(syslog_contains("bad paramters: unknown device, disk path: md2"));
    EXPECT_EQ(-1, VELMDiskPathParse(nullptr, &info));
    EXPECT_EQ(VELMERR_BAD_PARAMETERS, VLIBCErrGet());
}

// An expansion-unit disk whose slot can't be found still parses with success, so index 0 here
// means an unknown slot and not a failure. The partition comes from the name alone, as the 3 of
// sdgb3 shows.
TEST_F(DiskPorts, ExpansionUnitDiskWithoutUnitSupportHasSlotZero) {
    // No control device: units are not supported, so no unit lists the disk.
    DISK_PATH_INFO info{};
    ASSERT_EQ(0, VELMDiskPathParse("/dev/sdgb3", &info));
    EXPECT_EQ(0, info.index);
    EXPECT_EQ(DISK_CONTAINER_EUNIT, info.portBits);
    EXPECT_EQ(7, info.enclosure);
    EXPECT_EQ(3, info.partition);
}

// Kept out of the DiskPorts fixture, whose SetUp would write the missing mask. One absent key
// spoils the whole lookup: sda is refused although the internal mask covers it. velmboot is
// recognised by name and needs no mask.
TEST(DiskPortMasks, MissingUsbMaskMakesEveryDiskUnknownUntilItAppears) {
    write_file("/etc.defaults/velminfo.conf", "internalportcfg=\"0x7\"\n");
    DISK_PATH_INFO info{};
    EXPECT_EQ(DISK_PORT_NONE, VELMExternalDiskPortCheck("sda"));
    EXPECT_EQ(-1, VELMDiskPathParse("sda", &info));
    EXPECT_TRUE(syslog_contains("Get usbportcfg key from /etc.defaults/velminfo.conf Error"));
    EXPECT_TRUE(syslog_contains("bad paramters: unknown device, disk path: sda"));
    EXPECT_EQ(DISK_PORT_BOOT, VELMExternalDiskPortCheck("velmboot"));
    // The same process must pick up the completed file, so a failed read of the masks may not be
    // remembered.
    write_file("/etc.defaults/velminfo.conf", kPorts);
    EXPECT_EQ(DISK_PORT_INTERNAL, VELMExternalDiskPortCheck("sda"));
}

TEST_F(DiskPorts, ContainerBits) {
    int bits = 0;
    ASSERT_EQ(0, VELMDiskContainerGet("/dev/sdr", &bits));
    EXPECT_EQ(DISK_CONTAINER_USB, bits);
    // The marker 99 shows that a failed call leaves the caller's value alone, here for sdz, which
    // has a port kind but no container bit.
    bits = 99;
    EXPECT_EQ(-1, VELMDiskContainerGet("sdz", &bits));
    EXPECT_EQ(99, bits);
    for (int kind : {0, 5, 6, 8, 9}) EXPECT_EQ(-1, VELMDiskPortTypeToBit(kind, &bits)) << kind;
    EXPECT_EQ(99, bits);
}

// The result is one string in which a space follows each name, the last one included, and the
// /dev/ prefix is dropped.
TEST_F(DiskPorts, EunitEnumWritesEveryListedDisk) {
    write_file("/sys/class/scsi_host/host10/velm_pm_info", "velm_device_list=\"/dev/sdha\"\n");
    char buf[64];
    ASSERT_EQ(0, VELMExternalDiskPortEnumEunit(0, buf, sizeof buf));
    EXPECT_STREQ("sdha sdga sdgb ", buf);  // host10 sorts before host7
    // The three names take 15 characters and the terminator one more. Twelve bytes would hold two
    // names, but the call fails instead of returning a shortened list.
    char small[12];
    EXPECT_EQ(-1, VELMExternalDiskPortEnumEunit(0, small, sizeof small));
    EXPECT_EQ(0xBE00, VLIBCErrGet());
    // With the open test only disks that open are listed.
    write_file("/dev/sdgb", "");
    ASSERT_EQ(0, VELMExternalDiskPortEnumEunit(1, buf, sizeof buf));
    EXPECT_STREQ("sdgb ", buf);
}

TEST_F(DiskPorts, PortEnumListsOneKindSorted) {
    // The directories are made out of order and for several kinds at once, so both the sorting and
    // the filtering are put to the test. md0 belongs to no kind and must turn up in no list.
    for (const char *d : {"sdc", "sda", "sdq", "sdf", "sdga", "velmboot", "isda", "md0"}) make_dir(std::string("/sys/block/") + d);
    struct Case {
        int kind;
        std::vector<std::string> names;
    } cases[] = {
        {DISK_PORT_INTERNAL, {"sda", "sdc"}}, {DISK_PORT_USB, {"sdq"}}, {DISK_PORT_ESATA, {"sdf"}},
        {DISK_PORT_EUNIT, {"sdga"}},          {DISK_PORT_BOOT, {"velmboot"}}, {DISK_PORT_ISD, {"isda"}},
        {DISK_PORT_CACHE, {}},
    };
    for (const Case &c : cases) {
        VLIBCSzList *list = VLIBCSzListAlloc(512);
        // A kind without disks, such as the cache kind here, is a success with an empty list. The
        // list is passed by address, so the code afterwards goes on with whatever pointer the call
        // left.
        ASSERT_EQ(0, VELMExternalDiskPortEnum(c.kind, &list)) << c.kind;
        std::vector<std::string> got;
        for (int i = 0; i < list->nItem; ++i) got.emplace_back(VLIBCSzListGet(list, i));
        EXPECT_EQ(c.names, got) << c.kind;
        VLIBCSzListFree(list);
    }
    VLIBCSzList *list = VLIBCSzListAlloc(512);
    // Kinds outside the known range are an error, unlike a valid kind that has no disks.
    EXPECT_EQ(-1, VELMExternalDiskPortEnum(0, &list));
    EXPECT_EQ(-1, VELMExternalDiskPortEnum(9, &list));
    EXPECT_TRUE(syslog_contains("disk port type doesn't exist"));
    VLIBCSzListFree(list);
}

TEST(DiskPortEnum, BootDeviceAbsent) {
    VLIBCSzList *list = VLIBCSzListAlloc(512);
    EXPECT_EQ(0, VELMExternalDiskPortEnum(DISK_PORT_BOOT, &list));
    EXPECT_EQ(0, list->nItem);
    VLIBCSzListFree(list);
}

// A result of 0 means that nothing was split off, which is why md0 keeps its digit. nvme0n1p2 is
// split at the 1 and not at the final 2, so the number returned for such a name is not its
// partition.
TEST(DiskPartitionNum, Split) {
    struct Case {
        const char *in;
        int number;
        const char *name;
    } cases[] = {{"sda3", 3, "sda"}, {"sda10", 10, "sda"}, {"md0", 0, "md0"}, {"/dev/sdgb5", 5, "/dev/sdgb"},
                 {"sdq", 0, "sdq"}, {"nvme0n1p2", 1, "nvme0n"}};
    for (const Case &c : cases) {
        char name[32];
        EXPECT_EQ(c.number, VELMDiskPartitionNumGet(c.in, name, sizeof name)) << c.in;
        EXPECT_STREQ(c.name, name) << c.in;
    }
    // sdab needs five bytes with its terminator, one more than the buffer has.
    char tiny[4];
    EXPECT_EQ(-1, VELMDiskPartitionNumGet("sdab1", tiny, sizeof tiny));  // never a cut name
    EXPECT_EQ(VELMERR_BUFFER_SMALL, VLIBCErrGet());
    EXPECT_EQ(-1, VELMDiskPartitionNumGet("", tiny, sizeof tiny));
    EXPECT_EQ(-1, VELMDiskPartitionNumGet(nullptr, tiny, sizeof tiny));
    EXPECT_EQ(VELMERR_BAD_PARAMETERS, VLIBCErrGet());
}

// Unlike the split above, this strips trailing digits whatever their value, so md0 becomes md.
TEST(DiskPartitionNum, Remove) {
    struct Case {
        const char *in, *out;
    } cases[] = {{"/dev/sda3", "/dev/sda"}, {"md0", "md"}, {"sdgb", "sdgb"}, {"/dev/sdq12", "/dev/sdq"}};
    for (const Case &c : cases) {
        char out[32];
        ASSERT_EQ(0, VELMDiskPartitionNumRemove(c.in, out, sizeof out)) << c.in;
        EXPECT_STREQ(c.out, out);
    }
    // The result /dev/sda would just fit into nine bytes. The call still refuses, because it
    // measures the buffer against the nine characters of the input, which need ten bytes.
    char small[9];
    EXPECT_EQ(-1, VELMDiskPartitionNumRemove("/dev/sda3", small, sizeof small));
    EXPECT_TRUE(syslog_contains("buffer size of szDiskPath should be longer than string length of szPartPath"));
}

TEST(DiskSysDevice, RaidOrFirstInternalDisk) {
    char dev[32];
    // The fake program prints yes whatever key it is asked for. With RAID the system device is md0
    // and the first data device md2; without it they are partitions 1 and 3 of sda.
    velm::test::install_fake("/bin/get_key_value", "echo yes");  // the factory setting supportraid
    ASSERT_EQ(0, VELMDiskSysDevicePathGet(dev, sizeof dev));
    EXPECT_STREQ("/dev/md0", dev);
    ASSERT_EQ(0, VELMDiskFirstDataDevicePathGet(dev, sizeof dev));
    EXPECT_STREQ("/dev/md2", dev);
    EXPECT_EQ(-1, VELMDiskSysDevicePathGet(dev, 0));
    EXPECT_TRUE(syslog_contains("out put szDevPath can not be NULL and path length can't be zero"));
    // /dev/md0 needs nine bytes, and a path that does not fit is an error.
    char small[5];
    EXPECT_EQ(-1, VELMDiskSysDevicePathGet(small, sizeof small));
}

TEST(DiskSysDevice, WithoutRaid) {
    char dev[32];
    velm::test::install_fake("/bin/get_key_value", "echo no");
    ASSERT_EQ(0, VELMDiskSysDevicePathGet(dev, sizeof dev));
    EXPECT_STREQ("/dev/sda1", dev);
    ASSERT_EQ(0, VELMDiskFirstDataDevicePathGet(dev, sizeof dev));
    EXPECT_STREQ("/dev/sda3", dev);
}

TEST(DiskMvSoc, DriverNameFromTheScsiHostOfTheDisk) {
    // The older sysfs layout: the host's attributes beside its targets.
    write_file("/sys/devices/platform/sata/host0/scsi_host:host0/proc_name", "mvSata\n");
    make_dir("/sys/devices/platform/sata/host0/target0:0:0/0:0:0:0");
    write_file("/sys/devices/platform/ahci/host1/scsi_host:host1/proc_name", "ahci\n");
    make_dir("/sys/devices/platform/ahci/host1/target1:0:0/1:0:0:0");
    make_dir("/sys/block/sda");
    make_dir("/sys/block/sdb");
    // The device link leads to the disk's own directory, two levels below its host. The driver
    // name has to be found by climbing from there to the host and reading proc_name beside the
    // target.
    ASSERT_EQ(0, symlink("/sys/devices/platform/sata/host0/target0:0:0/0:0:0:0", "/sys/block/sda/device"));
    ASSERT_EQ(0, symlink("/sys/devices/platform/ahci/host1/target1:0:0/1:0:0:0", "/sys/block/sdb/device"));
    EXPECT_EQ(1, VELMDiskIsMvSocDriver("/dev/sda"));
    EXPECT_EQ(0, VELMDiskIsMvSocDriver("sdb"));
    // A disk without a sysfs entry simply counts as not using the driver; a null path is the error
    // case.
    EXPECT_EQ(0, VELMDiskIsMvSocDriver("sdc"));
    EXPECT_EQ(-1, VELMDiskIsMvSocDriver(nullptr));
    EXPECT_EQ(0, VELMDiskPlatformTypeGet());
}

}  // namespace
