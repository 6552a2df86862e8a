// Mounted-volume records and the GlusterFS role that hides brick volumes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <tuple>
#include <vector>

#include "space_support.h"
#include "velm/core/error.h"
#include "velm/storage/volume.h"
#include "velm/storage/volume_mount.h"

using namespace velm::test;
using namespace velm::test::space;

namespace {

// Comparable copy of the fields of a VOLUME_MOUNT_VOL_INFO. The sizes and the pNext link stay out
// of it, so whole lists compare by value; rows() checks the sizes on its own.
struct Row {
    int number, kind, container, fsType;
    std::string device;
    int mounted;
    std::string path;
    int writable;
    bool operator==(const Row &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Row &r) {
    return os << r.number << "/" << r.kind << "/" << r.container << "/" << r.fsType << "/" << r.device << "/"
              << r.mounted << "/" << r.path << "/" << r.writable;
}

// The char arrays become std::string here, so a Row stays usable after the record it came from has
// been freed.
Row row(const VOLUME_MOUNT_VOL_INFO &v) {
    return {v.number, v.kind, v.containerType, v.fsType, v.szDevice, v.mounted, v.szMountPath, v.writable};
}

std::vector<Row> rows(const void *stop, int flags) {
    VOLUME_MOUNT_VOL_INFO *list = VELMVolumeMountVolInfoEnum(stop, flags);
    std::vector<Row> out;
    // Every record is copied out before the list is released below. An empty result means the head
    // was null, in which case the free is handed a null pointer too.
    for (const VOLUME_MOUNT_VOL_INFO *v = list; v; v = v->pNext) {
        out.push_back(row(*v));
        // Sizes come with a mount and only then.
        EXPECT_EQ(v->total > 0, v->mounted == 1) << v->szMountPath;
    }
    VELMVolumeMountVolInfoFree(list);
    return out;
}

// A pool with /volume1 and /volume2, and /volume3 on md4 standing alone,
// all on internal bays; /volume3 mounted read-write, /volume1 read-only.
void appliance() {
    raid::write_defaults();
    raid::make_array(2, "level=1\nraid_disks=2\nactive_disks=2\nworking_disks=2\n",
                     {{"sda3", "in_sync", "0"}, {"sdb3", "in_sync", "1"}});
    raid::make_array(4, "level=1\nraid_disks=2\nactive_disks=2\nworking_disks=2\n",
                     {{"sdc5", "in_sync", "0"}, {"sdd5", "in_sync", "1"}});
    // The logical volumes exist under their mapper names, as 1 MiB files, while the space map
    // below calls the same volumes /dev/vg1/volume_1 and /dev/vg1/volume_2.
    for (const char *lv : {"/dev/mapper/vg1-volume_1", "/dev/mapper/vg1-volume_2"}) {
        write_file(lv, "");
        truncate(lv, 1 << 20);
    }
    // The map is out of order on purpose of the sort check: the space of /volume3 comes first, and
    // in the pool /volume2 precedes /volume1. A list running 1, 2, 3 therefore cannot come from
    // map order.
    write_map({space_xml("/dev/md4", "/volume3", raid_xml("/dev/md4", "md4-uuid"),
                         "<volume path=\"/volume3\" dev_path=\"/dev/md4\"></volume>"),
               space_xml("/dev/vg1", "@storage_pool", lvm_xml("/dev/vg1", "vg-uuid-1", 4 << 20, {raid_xml("/dev/md2")}),
                         "<volumes><volume path=\"/volume2\" dev_path=\"/dev/vg1/volume_2\"></volume>"
                         "<volume path=\"/volume1\" dev_path=\"/dev/vg1/volume_1\"></volume></volumes>")});
    for (const char *dir : {"/volume2", "/volume3"}) make_dir(dir);
    // Here ext4 reads back as fsType 2 and ext3 as 1, and ro gives writable 0. /volume2 has no
    // line, hence mounted 0 and fsType -1. /volume1 is listed by its mapper name, which has to be
    // matched with the dev_path in the map.
    write_file("/proc/mounts",
               "/dev/md4 /volume3 ext4 rw,relatime 0 0\n/dev/mapper/vg1-volume_1 /volume1 ext3 ro,relatime 0 0\n");
}

// Both files are needed for a role to count: the join setting and a configuration with an id and a
// role. A second call replaces the role, which lets one test move between roles.
void gluster_node(const std::string &role) {
    write_file("/etc/velminfo.conf", "join_qrv_ywk=\"yes\"\n");
    write_file(VELM_GLUSTER_CONF, "gluster_id=\"c0ffee\"\nrole=\"" + role + "\"\n");
}

}  // namespace

TEST(MountedVolumes, ListSortedWithMountStateAndBusySpaces) {
    appliance();
    const Row v1{1, VOLUME_KIND_INTERNAL, 2, 1, "/dev/vg1/volume_1", 1, "/volume1", 0};
    const Row v2{2, VOLUME_KIND_INTERNAL, 2, -1, "/dev/vg1/volume_2", 0, "/volume2", 0};
    Row v3{3, VOLUME_KIND_INTERNAL, 2, 2, "/dev/md4", 1, "/volume3", 1};
    EXPECT_EQ(rows(nullptr, 0), (std::vector<Row>{v1, v2, v3}));
    // Stopping after the first volume takes the first space listed.
    int stop = 1;
    // The limit works on map order, ahead of the sort by number. Sorting first would have returned
    // /volume1 here instead of /volume3.
    EXPECT_EQ(rows(&stop, 0), (std::vector<Row>{v3}));

    // A space with an operation running is not writable, mounted rw or not.
    write_building_file(getpid(), 1, {{"space_type", "1"}, {"build_task", "15"}, {"step", "1"}, {"path", "/volume3"}});
    v3.writable = 0;
    EXPECT_EQ(rows(nullptr, 0), (std::vector<Row>{v1, v2, v3}));

    // No space map at all: an empty list, not a failure of the caller's.
    remove_path("/tmp/space/space_mapping.xml");
    // The operation record goes as well, leaving the missing map as the one thing this last call
    // meets.
    remove_path("/tmp/space/space_building_" + std::to_string(getpid()) + "_1");
    EXPECT_TRUE(rows(nullptr, 0).empty());
}

TEST(MountedVolumes, GetFindsTheVolumeOfAPathOrTheMountOfAUsbShare) {
    appliance();
    for (const char *dir : {"/volumeUSB1/usbshare", "/volumeUSB2/usbshare2-1", "/volumeSATA1/satashare1-1"}) make_dir(dir);
    // The old contents are read back and put in front because write_file replaces the file;
    // without them the internal volumes would lose their mounts.
    write_file("/proc/mounts", read_file("/proc/mounts") +
                                   "/dev/sdq1 /volumeUSB1/usbshare ext3 rw 0 0\n"
                                   "/dev/sdr1 /volumeUSB2 ext3 ro 0 0\n"
                                   "/dev/sds1 /volumeSATA1/satashare1-1 ext4 rw 0 0\n");
    // In the expected rows kind 1 is an internal volume, 4 a USB share and 8 a SATA share, the
    // last two with container 8. Their number comes from the unit in the path, so
    // /volumeUSB2/usbshare2-1/x gives 2.
    struct Case {
        const char *path;
        int ret;
        Row expected;
    } cases[] = {
        {"/volume3/share/dir", 0, {3, 1, 2, 2, "/dev/md4", 1, "/volume3", 1}},
        {"/volume2", 0, {2, 1, 2, -1, "/dev/vg1/volume_2", 0, "/volume2", 0}},
        {"/volumeUSB1/usbshare/photos", 0, {1, 4, 8, 1, "/dev/sdq1", 1, "/volumeUSB1/usbshare", 1}},
        // Nothing mounted at the share itself: the unit's own mount.
        {"/volumeUSB2/usbshare2-1/x", 0, {2, 4, 8, 1, "/dev/sdr1", 1, "/volumeUSB2", 0}},
        {"/volumeSATA1/satashare1-1", 0, {1, 8, 8, 2, "/dev/sds1", 1, "/volumeSATA1/satashare1-1", 1}},
    };
    for (const Case &c : cases) {
        VOLUME_MOUNT_VOL_INFO info{};
        // The link starts out pointing at the record itself. Get has to clear it, or a caller
        // walking the single result as a list would never reach the end.
        info.pNext = &info;
        ASSERT_EQ(VELMVolumeMountVolInfoGet(c.path, &info), c.ret) << c.path;
        EXPECT_EQ(row(info), c.expected) << c.path;
        EXPECT_EQ(info.pNext, nullptr);
    }
    // Two kinds of failure are kept apart. A path that does not parse, such as one without the
    // leading slash or with letters after the number, is a bad parameter; a well-formed name with
    // no volume behind it is a missing device.
    const std::tuple<const char *, int> failures[] = {
        {nullptr, VELMERR_BAD_PARAMETERS},      {"volume3/share", VELMERR_BAD_PARAMETERS},
        {"/volume3abc/x", VELMERR_BAD_PARAMETERS}, {"/volume9/x", VELMERR_NO_DEVICE},
        {"/volumeUSB3/usbshare", VELMERR_NO_DEVICE},
    };
    for (auto [path, code] : failures) {
        VOLUME_MOUNT_VOL_INFO info{};
        EXPECT_EQ(VELMVolumeMountVolInfoGet(path, &info), -1) << (path ? path : "null");
        EXPECT_EQ(VLIBCErrGet(), code) << (path ? path : "null");
    }
}

TEST(MountedVolumes, BrickVolumesOnlyWithTheFlag) {
    appliance();
    make_dir("/volume2/@brick");
    std::vector<std::string> without, with;
    // Not a storage node: bricks are ordinary folders.
    gluster_node("2");
    // Role 2 lacks bit 1, the bit that marks a storage node, so the @brick folder in /volume2
    // hides nothing.
    for (const Row &r : rows(nullptr, 0)) without.push_back(r.path);
    EXPECT_EQ(without, (std::vector<std::string>{"/volume1", "/volume2", "/volume3"}));
    without.clear();
    // Role 5 is 4 + 1 and so includes the storage bit. From here the two lists differ by the flag
    // alone, as node and folders stay the same.
    gluster_node("5");
    for (const Row &r : rows(nullptr, 0)) without.push_back(r.path);
    for (const Row &r : rows(nullptr, VOLUME_ENUM_WITH_GLUSTER_BRICKS)) with.push_back(r.path);
    EXPECT_EQ(without, (std::vector<std::string>{"/volume1", "/volume3"}));
    EXPECT_EQ(with, (std::vector<std::string>{"/volume1", "/volume2", "/volume3"}));
    // Get finds a brick volume all the same.
    VOLUME_MOUNT_VOL_INFO info{};
    EXPECT_EQ(VELMVolumeMountVolInfoGet("/volume2/@brick", &info), 0);
    EXPECT_STREQ(info.szMountPath, "/volume2");
}

TEST(GlusterRole, RoleAndBrickAnswers) {
    struct Case {
        const char *joined;   // join_qrv_ywk, null: no settings file
        const char *conf;     // the package configuration, null: absent
        int role, storage;
    } cases[] = {
        {nullptr, "gluster_id=x\nrole=1\n", 0, 0},
        {"no", "gluster_id=x\nrole=1\n", 0, 0},
        {"yes", nullptr, 0, 0},
        {"yes", "role=1\n", 0, 0},
        {"YES", "gluster_id=x\nrole=1\n", 1, 1},
        {"yes", "gluster_id=x\nrole=15\n", 15, 1},
        {"yes", "gluster_id=x\nrole=6\n", 6, 0},
        {"yes", "gluster_id=x\nrole=16\n", 0, 0},
        {"yes", "gluster_id=x\nrole=0\n", 0, 0},
        {"yes", "gluster_id=x\nrole=3x\n", 0, 0},
        // A role too long for its buffer is a read failure, passed on.
        {"yes", "gluster_id=x\nrole=123456789\n", -1, -1},
    };
    // Each case starts with both files removed, so a null entry really means an absent file and
    // not one left by the case before.
    for (const Case &c : cases) {
        remove_path("/etc/velminfo.conf");
        remove_path(VELM_GLUSTER_CONF);
        if (c.joined) write_file("/etc/velminfo.conf", std::string("join_qrv_ywk=\"") + c.joined + "\"\n");
        if (c.conf) write_file(VELM_GLUSTER_CONF, c.conf);
        const std::string what = std::string(c.joined ? c.joined : "-") + " " + (c.conf ? c.conf : "-");
        EXPECT_EQ(VELMGlusterRoleGet(), c.role) << what;
        EXPECT_EQ(VELMGlusterIsStorageNode(), c.storage) << what;
        // A role below 1 is handed through, keeping 0 for no role and -1 for a failed read.
        // Otherwise the answer is whether the bit is set: role 6 has bit 4 and gives 1, role 1
        // gives 0.
        EXPECT_EQ(VELMGlusterRoleCheck(4), c.role < 1 ? c.role : (c.role & 4) ? 1 : 0) << what;
    }

    char buf[16] = "stale";
    remove_path(VELM_GLUSTER_CONF);
    // An absent configuration answers 0 and is no error; a null key is one, and is logged.
    EXPECT_EQ(VELMGlusterConfGet("role", buf, sizeof buf), 0);
    EXPECT_EQ(VELMGlusterConfGet(nullptr, buf, sizeof buf), -1);
    EXPECT_TRUE(syslog_contains("Bad Parameter"));

    gluster_node("1");
    make_dir("/volume1/@brick");
    make_dir("/volumeUSB1/usbshare/@brick");
    // What counts is the @brick folder at the top of the volume, not the path asked about, so
    // plain /volume1 answers 1. The USB share answers 0 although it has such a folder.
    const std::pair<const char *, int> paths[] = {
        {"/volume1/@brick/x", 1}, {"/volume1", 1}, {"/volume4/share", 0}, {"/volumeUSB1/usbshare", 0},
        // Ground that cannot be named is kept from other uses.
        {"/volume1abc", 1},
    };
    for (auto [path, expected] : paths) EXPECT_EQ(VELMVolumeIsUsedByGlusterfs(path), expected) << path;
    EXPECT_TRUE(syslog_contains("Fail to parse volume path of [/volume1abc]"));
    EXPECT_EQ(VELMVolumeIsUsedByGlusterfs(nullptr), -1);
    // The folder is still there, but a node without the storage bit uses no volume for bricks.
    gluster_node("2");
    EXPECT_EQ(VELMVolumeIsUsedByGlusterfs("/volume1/@brick/x"), 0);
}

TEST(MountedVolumes, ALongDeviceIsCutToItsFieldAndLogged) {
    appliance();
    const std::string lv = "/dev/vg1/volume_with_a_rather_long_name";
    // This replaces the map of appliance(), leaving /volume5 as the sole volume. It has no mount
    // either, which does not keep Get from finding it.
    write_map({space_xml("/dev/vg1", "@storage_pool", lvm_xml("/dev/vg1", "vg-uuid-1", 4 << 20, {raid_xml("/dev/md2")}),
                         "<volumes><volume path=\"/volume5\" dev_path=\"" + lv + "\"></volume></volumes>")});
    VOLUME_MOUNT_VOL_INFO info{};
    ASSERT_EQ(VELMVolumeMountVolInfoGet("/volume5/share", &info), 0);
    // The name has 39 characters and the field keeps 31, ending in "rather_l". The cut leaves the
    // call a success, so the log line is the sign of it.
    EXPECT_EQ(std::string(info.szDevice), lv.substr(0, 31));
    EXPECT_TRUE(syslog_contains("device [" + lv + "] is longer than 31 characters, cut"));
}
